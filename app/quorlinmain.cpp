#include "quorlinmain.h"

#include "automationserver.h"
#include "jobreader.h"
#include "jobservice.h"
#include "callengine.h"
#include "curlnoticemailer.h"
#include "devicechooser.h"
#include "dialogeditors.h"
#include "healthwiring.h"
#include "httpconnectiontest.h"
#include "httpreceiver.h"
#include "images.h"
#include "journallog.h"
#include "jobspace.h"
#include "messagebox.h"
#include "trayicon.h"
#include "espeakspeech.h"
#include "firstrunsettings.h"
#include "linebackends.h"
#include "scheduler.h"
#include "simline.h"
#include "simspeech.h"
#include "jobfile.h"
#include "jobsaver.h"
#include "lifetime.h"
#include "registration.h"
#include "runhealth.h"
#include "settings.h"
#include "settingseditor.h"
#include "sipprobe.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QScreen>
#include <QSessionManager>
#include <QTimer>

Q_LOGGING_CATEGORY(lcMain, "quorlin.main")

namespace {
const char *const JobFileName = "Quorlin.job";
const char *const QuitQuestion =
    QT_TRANSLATE_NOOP("QuorlinMain", "送信キューに処理中のジョブアイテムが残っています。\r\n終了していいですか？");
const char *const ErrorCaption = QT_TRANSLATE_NOOP("QuorlinMain", "エラー");

QString errorCaption()
{
    return QCoreApplication::translate("QuorlinMain", ErrorCaption);
}

// How long a run started by activation waits for its first client.
qint64 activationIdleLimitMs()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("QUORLIN_ACTIVATION_IDLE_SECONDS", &ok);
    return (ok && seconds > 0 ? seconds : 60) * qint64(1000);
}
} // namespace

void showMessage(const QString &caption, const QString &text, bool error)
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // Never a nested event loop: a call in progress goes on while the
        // operator reads the message.
        QWidget *parent = QApplication::activeWindow();
        if (error)
            MessageBox::error(parent, text);
        else
            MessageBox::information(parent, caption, text);
        return;
    }
    JournalLog::print(error ? JournalLog::Error : JournalLog::Info, caption + QStringLiteral(": ") + text);
}

int reportAndEnd(const QString &caption, const QString &text, bool error, int exitCode, bool interactive)
{
    if (!interactive || !qobject_cast<QApplication *>(QCoreApplication::instance())) {
        JournalLog::print(error ? JournalLog::Error : JournalLog::Info, caption + QStringLiteral(": ") + text);
        return exitCode;
    }
    // Nothing else has started: the box is all that the loop runs.
    JournalLog::print(error ? JournalLog::Error : JournalLog::Info, caption + QStringLiteral(": ") + text);
    QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information, caption, text, QMessageBox::Ok);
    QObject::connect(&box, &QDialog::finished, QCoreApplication::instance(), [] { QCoreApplication::exit(); });
    box.open();
    QCoreApplication::exec();
    return exitCode;
}

QuorlinMain::QuorlinMain(const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
}

QuorlinMain::~QuorlinMain()
{
    // The window refers to the engine and the editors, which refer to the
    // devices: they go first.
    m_health.reset();
    m_tray.reset();
    m_window.reset();
    m_editors.reset();
    m_settingsEditor.reset();
    m_scheduler.reset();
    m_engine.reset();
    m_speech.reset();
    m_line.reset();
}

void QuorlinMain::createEngine()
{
    m_line = createLineSelector(m_ctx.Config, m_ctx.DataDir);
    // The SIP line is named after its account: a stored name of an earlier
    // account still means the SIP line.
    if (LineNames::isSip(m_ctx.Config.Device))
        m_ctx.Config.Device = sipDeviceName(*m_line);
    if (!m_options.line.isEmpty()) {
        // For this run only: the settings file keeps its own device.
        m_settings->mainBinding().setRunDevice(m_options.line == u"sim" ? QString::fromLatin1(SimLine::DeviceName)
                                                                        : sipDeviceName(*m_line));
        // Start the SIP stack now rather than at the first dial.
        m_line->warmUp(m_ctx.Config.Device);
    }
    if (qEnvironmentVariable("QUORLIN_SPEECH") == u"sim")
        m_speech = std::make_unique<SimSpeech>();
    else
        m_speech = std::make_unique<EspeakSpeech>(m_ctx.DataDir);
    m_mailer = std::make_unique<CurlNoticeMailer>();
    m_engine = std::make_unique<CallEngine>(m_ctx, *m_line, *m_speech);
    m_engine->setMailer(m_mailer.get());
    m_scheduler = std::make_unique<Scheduler>(m_ctx, *m_engine);
    if (!unattended())
        createDialogs();
}

void QuorlinMain::createDialogs()
{
    // A call that finds no line device asks the operator which one to use.
    m_line->setChooser(waitingDeviceChooser([] { return QApplication::activeWindow(); },
                                            [this] { return m_ctx.Terminated(); }));
    SettingsServices services;
    services.speech = m_speech.get();
    services.sipDeviceName = sipDeviceNameFor;
    services.simulatedDeviceName = QString::fromLatin1(SimLine::DeviceName);
    services.registrationTest = [dataDir = m_ctx.DataDir](QObject *owner, const TJobProp &settings, auto done) {
        testSipRegistration(owner, settings, dataDir, SipRegistrationProbe::DefaultTimeoutMs, std::move(done));
    };
    services.httpConnectionTest = testHttpConnection;
    m_settingsEditor = std::make_unique<SettingsEditor>(std::move(services));
    createWindow();
}

void QuorlinMain::createWindow()
{
    // The job manager window exists before the job file is read, hidden
    // until the operator shows it from the tray; the tray icon shows from now.
    m_editors = std::make_unique<DialogEditors>(*m_settingsEditor, [this] { m_ctx.JobsChanged(); },
                                                [this] { saveSettings(); });
    m_window = std::make_unique<TFormJobSpace>(m_ctx, *m_engine, *m_scheduler, *m_editors);
    m_window->setSettings(m_settings.get());
    connect(m_window.get(), &TFormJobSpace::quitRequested, this, &QuorlinMain::Quit);
    QAction *show = m_window->action(QStringLiteral("ActionFormShow"));
    m_tray = std::make_unique<TrayIcon>(QIcon(Images::AppIconPath), show, m_window->action(QStringLiteral("ActionVersion")),
                                        m_window->action(QStringLiteral("ActionQuit")));
    connect(m_tray.get(), &TrayIcon::activated, show, &QAction::trigger);
    QGuiApplication::setWindowIcon(QIcon(Images::AppIconPath));
}

void QuorlinMain::showWindowWithoutTray()
{
    // A desktop without a tray (or one whose tray comes up late): after a few
    // seconds without one, the window shows so that the program stays usable,
    // and its close box minimises instead of hiding it.
    if (!m_window || TrayIcon::trayAvailable())
        return;
    QTimer::singleShot(3000, this, [this] {
        if (!m_window || m_quitting || TrayIcon::trayAvailable())
            return;
        qCInfo(lcMain) << "the desktop has no tray: the job manager window stays shown";
        m_window->setCloseMinimizes(true);
        m_window->action(QStringLiteral("ActionFormShow"))->trigger();
    });
}

void QuorlinMain::warn(const QString &text)
{
    // The settings store has logged it already; with a window the operator sees it too.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        MessageBox::warning(QApplication::activeWindow(), text);
}

bool QuorlinMain::unattended() const
{
    return !qobject_cast<QApplication *>(QCoreApplication::instance()) || m_options.automation;
}

bool QuorlinMain::start(int &exitCode)
{
    // Nothing may act on the jobs before the job file is read: the timers,
    // the automation server and the saving signal handlers all start after
    // it, and their first events are handled once the event loop runs.
    exitCode = 0;
    m_runClock.start();
    m_ctx.DataDir = resolveDataDir(m_options.dataDir, QCoreApplication::applicationDirPath());
    m_ctx.errorReporter = [](const QString &text) { showMessage(errorCaption(), text, true); };
    if (m_options.verbose) // rules from QT_LOGGING_RULES still come after these
        QLoggingCategory::setFilterRules(QStringLiteral("quorlin.*=true"));
    qCInfo(lcMain).noquote() << "data folder" << m_ctx.DataDir;

    if (handleRegistrationSwitch(exitCode))
        return false;
    const bool firstRun = !QFileInfo::exists(QDir(m_ctx.DataDir).filePath(Settings::FileName));
    openSettings();
    // Before any window or log line: the settings file may choose the language.
    if (const Language language = Languages::choose(m_options.lang, m_ctx.Config.Language);
        language != Languages::current())
        Languages::use(language);
    createEngine();
    if (firstRun)
        applyFirstRunSettings();
    if (!checkLineDevice(exitCode))
        return false;
    if (!readJobFile(exitCode))
        return false;
    registerActivation();
    if (!startAutomation(exitCode))
        return false;
    startHealth();
    if (!startHttp(exitCode))
        return false;
    startRunning();
    return true;
}

QStringList QuorlinMain::activationArguments() const
{
    // A run started by activation uses the data folder and line of the run that registered it.
    QStringList args;
    if (!m_options.dataDir.isEmpty())
        args << QStringLiteral("--data-dir") << m_ctx.DataDir;
    if (!m_options.line.isEmpty())
        args << QStringLiteral("--line") << m_options.line;
    if (m_options.lang)
        args << QStringLiteral("--lang") << Languages::code(*m_options.lang);
    return args;
}

bool QuorlinMain::handleRegistrationSwitch(int &exitCode)
{
    if (!m_options.regServer && !m_options.unregServer)
        return false;
    QString error;
    const bool ok = m_options.regServer
        ? registerServer(QCoreApplication::applicationFilePath(), activationArguments(), &error)
        : unregisterServer(&error);
    if (!ok)
        exitCode = reportAndEnd(errorCaption(), error, true, 1, !unattended());
    return true;
}

void QuorlinMain::openSettings()
{
    // Settings: read once now, written when they change and at the end when that changed them.
    m_settings = std::make_unique<Settings>(m_ctx.Config);
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()); gui && gui->primaryScreen()) {
        // Placement entries are named after the screen's size.
        const QScreen *screen = gui->primaryScreen();
        const QSize size = screen->size() * screen->devicePixelRatio();
        m_settings->mainBinding().setScreen({size.width(), size.height(), qRound(screen->logicalDotsPerInch())});
    }
    QString problem;
    if (!m_settings->open(m_ctx.DataDir, &problem)) {
        warn(problem);
        // A settings file that exists but cannot be read is left as it is:
        // writing the built-in values over it would lose the user's settings.
        m_keepSettingsFile = QFile::exists(QDir(m_ctx.DataDir).filePath(Settings::FileName));
    }
    if (!m_settings->restoreMain(&problem))
        warn(problem);
    // What reading changed (a password sealed anew, entries the file lacked) is written now.
    saveSettings();
}

void QuorlinMain::saveSettings()
{
    if (!m_settings)
        return;
    if (m_keepSettingsFile) {
        qCWarning(lcMain) << "the settings file could not be read at start; it is left unchanged";
        return;
    }
    QString problem;
    if (!m_settings->save(&problem))
        warn(problem);
    if (m_health) // the monitors as the settings now name them
        m_health->heartbeats().reload();
}

void QuorlinMain::applyFirstRunSettings()
{
    // Before the job file is read: its jobs take their messages from these.
    FirstRunSettings::apply(m_ctx.Config, *m_speech);
    qCInfo(lcMain).noquote() << "no settings file yet: speech on with the voice"
                             << (m_ctx.Config.SpeechVoice.isEmpty() ? QStringLiteral("(none made for the telephone)") : m_ctx.Config.SpeechVoice)
                             << "and the first messages in" << FirstRunSettings::messageLanguage();
    // Written at once: a run that is killed must not leave a file without them,
    // which the next start would take as the user's own choice.
    saveSettings();
}

bool QuorlinMain::checkLineDevice(int &exitCode)
{
    // A SIP line that cannot listen on its port (another program holds it)
    // would fail every call: a run with a window says so on its status line
    // (and each call's log gives the reason), one without does not start.
    const QString lineError = m_line->startError(m_ctx.Config.Device);
    // With a window, a call that finds no device asks the operator to choose
    // one. Without one nobody can be asked, and every due call would fail
    // again each second: such a run does not start.
    if (!unattended()) {
        if (!lineError.isEmpty())
            m_ctx.ShowStatus(lineError);
        return true;
    }
    if (!lineError.isEmpty()) {
        exitCode = reportAndEnd(errorCaption(),
                                QStringLiteral("%1; no call can be made: free the port, or set another in Config_SIPLocalPort of %2")
                                    .arg(lineError, QDir(m_ctx.DataDir).filePath(Settings::FileName)),
                                true, 2, false);
        return false;
    }
    const QStringList names = m_line->DeviceNames();
    if (names.contains(m_ctx.Config.Device) || names.size() == 1)
        return true;
    const QString what = m_ctx.Config.Device.isEmpty()
        ? QStringLiteral("no line device is set")
        : QStringLiteral("the line device '%1' does not exist").arg(m_ctx.Config.Device);
    exitCode = reportAndEnd(errorCaption(),
                            QStringLiteral("%1: start with --line sim|sip, or set Config_Device in %2 to one of: %3")
                                .arg(what, QDir(m_ctx.DataDir).filePath(Settings::FileName), names.join(QStringLiteral(", "))),
                            true, 2, false);
    return false;
}

bool QuorlinMain::readJobFile(int &exitCode)
{
    const QString fileName = m_ctx.dataFile(QString::fromLatin1(JobFileName));
    try {
        JobFile::Read(m_ctx, fileName);
    } catch (const std::exception &e) {
        // The file stays as it is: nothing that could write it has started.
        exitCode = reportAndEnd(errorCaption(), errorText(e), true, 1, !unattended());
        return false;
    }
    // From now on every change of the jobs is saved soon after, never during a call.
    m_saver = std::make_unique<JobSaver>(m_ctx, fileName);
    m_saver->setBusy([this] { return m_ctx.CurrentItem || m_engine->IsCalling(); });
    connect(m_engine.get(), &CallEngine::callingChanged, m_saver.get(), [this](bool calling) {
        if (!calling)
            m_saver->callEnded();
    });
    m_saver->noteRead();
    return true;
}

void QuorlinMain::registerActivation()
{
    if (m_options.automation)
        return; // started through the registration: it is in place
    // The registration stays what REGSERVER made it: a run on another data
    // folder (a demonstration, a test) must not send later activations there.
    const RegisteredServer registered = registeredServer();
    if (!registered.exists) {
        QString error;
        if (!registerServer(QCoreApplication::applicationFilePath(), activationArguments(), &error))
            qCWarning(lcMain).noquote() << "the activation file cannot be written:" << error;
        return;
    }
    const QString registeredDir = registered.dataDir.isEmpty()
        ? resolveDataDir(QString(), QFileInfo(registered.program).absolutePath())
        : registered.dataDir;
    if (QDir(registeredDir).canonicalPath() != QDir(m_ctx.DataDir).canonicalPath())
        qCInfo(lcMain).noquote() << "automation clients that start the program by activation use the data folder"
                                 << registeredDir << "(registered in" << activationFilePath()
                                 << "), not this run's; REGSERVER registers this one";
}

bool QuorlinMain::startAutomation(int &exitCode)
{
    // The one job service of the run, which every door works through.
    m_jobs = std::make_unique<JobService>(m_ctx);
    m_jobs->setRequestCancel([this] { m_engine->RequestCancel(); });
    // A job that arrives due, over the bus or HTTP, is dialled now rather than at the next tick.
    m_jobs->setJobStarted([this](TJobItem *) { m_scheduler->dueNow(); });
    m_automation = std::make_unique<AutomationServer>(m_ctx, *m_jobs);
    installJobReader(*m_automation);
    QString busError;
    if (!m_automation->start(&busError)) {
        qCWarning(lcMain).noquote() << "this run takes no D-Bus automation calls (quorlinctl cannot reach it):" << busError;
        if (m_options.automation) {
            exitCode = reportAndEnd(errorCaption(), busError, true, 1, !unattended());
            return false;
        }
    }
    connect(m_automation.get(), &AutomationServer::lastClientGone, this, &QuorlinMain::onLastClientGone);
    return true;
}

QString QuorlinMain::httpListen() const
{
    return m_options.http.isEmpty() ? m_ctx.Config.HttpListen : m_options.http;
}

bool QuorlinMain::startHttp(int &exitCode)
{
    const QString listen = httpListen();
    if (listen.trimmed().isEmpty())
        return true;
    if (m_ctx.Config.HttpToken.isEmpty()) {
        // Created once and kept at once (sealed), so that it holds from the first request on.
        m_ctx.Config.HttpToken = HttpReceiver::newToken();
        if (const auto sealed = m_settings->vault().protect(m_ctx.Config.HttpToken); sealed && !m_keepSettingsFile) {
            m_settings->store().writeString(QStringLiteral("Main\\Config_HttpToken"), *sealed);
            QString problem;
            if (!m_settings->flush(&problem))
                warn(problem);
        }
        qCInfo(lcMain) << "a new HTTP token was created; the settings dialog shows it";
    }
    m_http = std::make_unique<HttpReceiver>(m_ctx, *m_jobs);
    m_http->api().setHealth(m_health->services());
    connect(m_engine.get(), &CallEngine::jobFinished, &m_http->silencer(), &AlertSilencer::jobFinished);
    QString error;
    if (m_http->start(listen, &error))
        return true;
    qCWarning(lcMain).noquote() << error;
    // Asked for on the command line, the run is of no use without it.
    if (!m_options.http.isEmpty()) {
        exitCode = reportAndEnd(errorCaption(), error, true, 1, !unattended());
        return false;
    }
    showMessage(errorCaption(), error, true);
    return true;
}

void QuorlinMain::startRunning()
{
    // The end of the session, Ctrl+C and kill save the jobs as Quit does.
    m_signals = new UnixSignalWatcher(this);
    connect(m_signals, &UnixSignalWatcher::terminationRequested, this, &QuorlinMain::onTerminationSignal);
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { onTerminationSignal(0); });

    // The first ticks come one interval after the event loop starts.
    m_scheduler->start();
    if (m_options.exitWhenIdle || m_options.automation) {
        auto *idleTimer = new QTimer(this);
        idleTimer->setInterval(500);
        connect(idleTimer, &QTimer::timeout, this, &QuorlinMain::checkIdle);
        idleTimer->start();
    }
    showWindowWithoutTray();
    // Said once the event loop runs: from then on the run takes signals and calls.
    QTimer::singleShot(0, this, [this] {
        qCInfo(lcMain) << "running";
        m_health->ready();
    });
}

void QuorlinMain::startHealth()
{
    m_health = startRunHealth(m_ctx, *m_line, *m_jobs, *m_engine, *m_mailer, [this] { return m_saver && m_saver->dirty(); });
    if (m_window)
        m_window->setHeartbeats(&m_health->heartbeats());
}

void QuorlinMain::onLastClientGone()
{
    // Only a run that the bus started lives for its clients; a run that the
    // operator started (windowed, headless, a batch) does not end because a
    // script called it and left.
    if (!m_options.automation)
        return;
    m_lastClientGone = true;
    checkIdle();
}

void QuorlinMain::checkIdle()
{
    // Only self-ending runs end by themselves.
    if (m_quitting || m_ctx.Terminated() || !(m_options.exitWhenIdle || m_options.automation))
        return;
    if (m_saveRetryMs > 0 && m_runClock.elapsed() < m_nextSaveAttempt)
        return;
    // A run started by activation ends once its clients have gone, or when
    // none has called within its first minute; before that it finishes the
    // calls they asked for, and saves them like Quit.
    if (m_options.automation && !m_options.exitWhenIdle) {
        // A bus that ended takes the clients with it, without a word that they left.
        const bool reachable = m_automation->busConnected();
        if (!reachable && !m_busGoneNoted) {
            m_busGoneNoted = true;
            qCWarning(lcMain) << "the session bus has closed the connection; no client can reach this run";
        }
        if (reachable && m_automation->hasClients())
            return;
        if (reachable && !m_lastClientGone && m_runClock.elapsed() < activationIdleLimitMs())
            return;
    }
    if (!m_scheduler->idle())
        return;
    // The error is reported once; later attempts wait longer each time, up to a minute.
    if (!endRun(JobSaver::Report::FirstOfSeries)) {
        m_saveRetryMs = m_saveRetryMs == 0 ? 1000 : qMin(m_saveRetryMs * 2, 60000);
        m_nextSaveAttempt = m_runClock.elapsed() + m_saveRetryMs;
        qCWarning(lcMain) << "the job file could not be saved; trying again in" << m_saveRetryMs / 1000 << "s";
        // Meanwhile the run goes on working: jobs added since are called, and
        // it ends once it is idle again and the file has been saved.
        m_scheduler->start();
    }
}

void QuorlinMain::Quit()
{
    if (m_quitting)
        return;
    // Both timers rest while the question is open, so no new call starts.
    const bool jobTimerWasActive = m_scheduler->JobTimer().isActive();
    const bool queueTimerWasActive = m_scheduler->QueueTimer().isActive();
    m_scheduler->stop();
    m_scheduler->hold(true); // nor does the dispatcher once the call in progress has ended
    auto restoreTimers = [this, jobTimerWasActive, queueTimerWasActive] {
        m_scheduler->hold(false);
        if (jobTimerWasActive)
            m_scheduler->JobTimer().start();
        if (queueTimerWasActive)
            m_scheduler->QueueTimer().start();
    };
    if (m_ctx.SendQueue.Count() == 0 || !qobject_cast<QApplication *>(QCoreApplication::instance())) {
        if (!EndRun())
            restoreTimers();
        return;
    }
    MessageBox::question(m_window.get(), QCoreApplication::translate("QuorlinMain", QuitQuestion), [this, restoreTimers](bool yes) {
        if (!yes || !EndRun())
            restoreTimers();
    });
}

bool QuorlinMain::EndRun(bool reportError)
{
    return endRun(reportError ? JobSaver::Report::Always : JobSaver::Report::Never);
}

bool QuorlinMain::endRun(JobSaver::Report report)
{
    if (m_quitting)
        return true;
    // From here on nothing new is dialled or started, also by the call
    // sequence and the dispatcher tick that the hang-up lets return.
    m_ctx.BeginQuit();
    m_scheduler->stop();
    m_engine->HangUp();
    m_scheduler->logEndOfRun();
    // Calls that came after the save would be answered and then lost.
    const bool onBus = m_automation && m_automation->isStarted();
    if (onBus)
        m_automation->stop();
    const bool listening = m_http && m_http->isListening();
    if (listening)
        m_http->stop();
    // Without a saver the job file was never read: there is nothing to save over it.
    if (m_saver && !m_saver->save(report)) {
        m_ctx.CancelQuit();
        m_scheduler->withdrawEndOfRunLog();
        if (onBus) {
            QString error;
            if (!m_automation->start(&error))
                qCWarning(lcMain).noquote() << "automation not available:" << error;
        }
        if (listening) {
            QString error;
            if (!m_http->start(httpListen(), &error))
                qCWarning(lcMain).noquote() << error;
        }
        return false;
    }
    m_quitting = true;
    if (m_health)
        m_health->stopping();
    if (m_saver)
        m_saver->stop();
    m_ctx.RequestTerminate();
    return true;
}

void QuorlinMain::onTerminationSignal(int signalNumber)
{
    if (signalNumber)
        qCInfo(lcMain) << "signal" << signalNumber << "- saving and ending";
    else
        qCInfo(lcMain) << "the session ends - saving and ending";
    if (!EndRun()) {
        // The old job file is intact (writes replace it atomically); end anyway, as asked.
        m_quitting = true;
        m_ctx.BeginQuit();
        m_ctx.RequestTerminate();
    }
}

void QuorlinMain::finish()
{
    if (m_health)
        m_health->stopping();
    if (m_automation)
        m_automation->stop();
    m_http.reset();
    // The window saves its layout into the store as it goes; the file is written after, when that changed it.
    m_tray.reset();
    m_window.reset();
    saveSettings();
}
