#include "quorlinmain.h"

#include "automationserver.h"
#include "callengine.h"
#include "jobservice.h"
#include "curlnoticemailer.h"
#include "error.h"
#include "healthwiring.h"
#include "espeakspeech.h"
#include "firstrunsettings.h"
#include "httpreceiver.h"
#include "httpsettings.h"
#include "jobfile.h"
#include "jobreader.h"
#include "jobsaver.h"
#include "lifetime.h"
#include "linebackends.h"
#include "lineselector.h"
#include "program.h"
#include "registration.h"
#include "runhealth.h"
#include "runlifetime.h"
#include "scheduler.h"
#include "settings.h"
#include "simline.h"
#include "simspeech.h"
#include "windowside.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcMain, "quorlin.main")

namespace {
const char *const JobFileName = "Quorlin.job";

// How long a run started by activation waits for its first client.
qint64 activationIdleLimitMs()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("QUORLIN_ACTIVATION_IDLE_SECONDS", &ok);
    return (ok && seconds > 0 ? seconds : 60) * qint64(1000);
}
} // namespace

QuorlinMain::QuorlinMain(const Options &options, WindowSide *window, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_window(window)
{
}

QuorlinMain::~QuorlinMain()
{
    // The window refers to the engine and the editors, which refer to the
    // devices: they go first.
    m_health.reset();
    if (m_window)
        m_window->destroy();
    m_lifetime.reset();
    m_scheduler.reset();
    m_engine.reset();
    m_speech.reset();
    m_line.reset();
}

void QuorlinMain::createEngine()
{
    m_line = createLineSelector(m_ctx.Config, m_ctx.DataDir);
    // Each change of the line's registration is shown; one that is lost is a warning in the log as well.
    connect(m_line.get(), &LineDevice::registrationChanged, this,
            [this, was = LineRegistration::State::NotApplicable](const LineRegistration &now) mutable {
                if (was == LineRegistration::State::Registered && now.state != was)
                    qCWarning(lcMain).noquote() << "the line's registration is lost:" << LineRegistration::stateName(now.state)
                                                << now.reason;
                was = now.state;
                m_ctx.ShowStatus(now.text());
            });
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
    RunLifetime::Rules rules;
    rules.exitWhenIdle = m_options.exitWhenIdle;
    rules.activated = m_options.automation;
    rules.activationIdleLimitMs = activationIdleLimitMs();
    m_lifetime = std::make_unique<RunLifetime>(m_ctx, *m_scheduler, *m_engine, rules);
    m_lifetime->setClock([this] { return m_runClock.elapsed(); });
    if (!unattended())
        m_window->create(*this);
}

void QuorlinMain::warn(const QString &text)
{
    // The settings store has logged it already; with a window the operator sees it too.
    if (m_window)
        m_window->warn(text);
}

bool QuorlinMain::unattended() const
{
    return !m_window || m_options.automation;
}

bool QuorlinMain::start(int &exitCode)
{
    // Nothing may act on the jobs before the job file is read: the timers,
    // the automation server and the saving signal handlers all start after
    // it, and their first events are handled once the event loop runs.
    exitCode = 0;
    m_runClock.start();
    m_ctx.DataDir = resolveDataDir(m_options.dataDir, programDirPath());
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
        ? registerServer(programFilePath(), activationArguments(), &error)
        : unregisterServer(&error);
    if (!ok)
        exitCode = reportAndEnd(errorCaption(), error, true, 1, !unattended());
    return true;
}

void QuorlinMain::openSettings()
{
    // Settings: read once now, written when they change and at the end when that changed them.
    m_settings = std::make_unique<Settings>(m_ctx.Config);
    // Placement entries are named after the screen's size.
    if (const auto screen = m_window ? m_window->screen() : std::nullopt)
        m_settings->mainBinding().setScreen(*screen);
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
    qCInfo(lcMain).noquote() << "no settings file yet:" << FirstRunSettings::describe(m_ctx.Config, *m_speech);
    // Written at once: a run that is killed must not leave a file without them,
    // which the next start would take as the user's own choice.
    saveSettings();
}

bool QuorlinMain::checkLineDevice(int &exitCode)
{
    // With a window, a call that finds no device asks the operator to choose
    // one, and a line that could not start says so on the status line (each
    // call's log gives the reason too). Without one, such a run does not start.
    if (!unattended()) {
        if (const QString lineError = m_line->startError(m_ctx.Config.Device); !lineError.isEmpty())
            m_ctx.ShowStatus(lineError);
        return true;
    }
    const QString problem =
        unattendedLineProblem(*m_line, m_ctx.Config.Device, QDir(m_ctx.DataDir).filePath(Settings::FileName));
    if (problem.isEmpty())
        return true;
    exitCode = reportAndEnd(errorCaption(), problem, true, 2, false);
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
    // From now on every change of the jobs is saved soon after, on a worker thread (also during a call).
    m_saver = std::make_unique<JobSaver>(m_ctx, fileName);
    m_saver->noteRead();
    m_lifetime->setSaver(m_saver.get());
    // The changes committed since the last save, on top of the job file.
    m_saver->openJournal();
    return true;
}

void QuorlinMain::registerActivation()
{
    if (m_options.automation)
        return; // started through the registration: it is in place
    const ActivationCheck check = checkActivation(m_ctx.DataDir);
    if (check.action == ActivationCheck::Register) {
        // Only the installed program on its default data folder writes it
        // without REGSERVER: a throw-away run must not become what clients start.
        if (!registersItself(programDirPath(), !m_options.dataDir.isEmpty())) {
            qCInfo(lcMain) << "not registered for activation: only REGSERVER registers a run on this data folder";
            return;
        }
        QString error;
        if (!registerServer(programFilePath(), activationArguments(), &error))
            qCWarning(lcMain).noquote() << "the activation file cannot be written:" << error;
    } else if (check.action == ActivationCheck::OtherFolder) {
        qCInfo(lcMain).noquote() << "automation clients that start the program by activation use the data folder"
                                 << check.registeredDataDir << "(registered in" << activationFilePath()
                                 << "), not this run's; REGSERVER registers this one";
    }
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
    AutomationServer *automation = m_automation.get();
    connect(automation, &AutomationServer::lastClientGone, m_lifetime.get(), &RunLifetime::lastClientGone);
    m_lifetime->setClients({[automation] { return automation->busConnected(); },
                            [automation] { return automation->hasClients(); }});
    m_lifetime->addDoor({[automation] { return automation->isStarted(); }, [automation] { automation->stop(); },
                         [automation] {
                             QString error;
                             if (!automation->start(&error))
                                 qCWarning(lcMain).noquote() << "automation not available:" << error;
                         }});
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
    // A stored token that this machine cannot unseal is never replaced behind the operator's back: the receiver stays off.
    QString error = m_settings->unsealProblem(QStringLiteral("HttpToken"));
    if (error.isEmpty() && m_ctx.Config.HttpToken.isEmpty()) {
        // Created once and kept at once, so that it holds from the first request on.
        if (QString problem; !m_settings->keepNewHttpToken(HttpSettings::newToken(), !m_keepSettingsFile, &problem))
            warn(problem);
        qCInfo(lcMain) << "a new HTTP token was created; the settings dialog shows it";
    }
    m_http = std::make_unique<HttpReceiver>(m_ctx, *m_jobs);
    m_http->api().setHealth(m_health->services());
    connect(m_engine.get(), &CallEngine::jobFinished, &m_http->silencer(), &AlertSilencer::jobFinished);
    HttpReceiver *http = m_http.get();
    m_lifetime->addDoor({[http] { return http->isListening(); }, [http] { http->stop(); },
                         [this, http] {
                             QString error;
                             if (!http->start(httpListen(), &error))
                                 qCWarning(lcMain).noquote() << error;
                         }});
    if (error.isEmpty() && m_http->start(listen, &error))
        return true;
    qCCritical(lcMain).noquote() << error;
    m_ctx.ShowStatus(error);
    // Asked for on the command line, or from the settings in a run nobody watches, the run is of no use without it.
    if (!m_options.http.isEmpty() || unattended()) {
        exitCode = reportAndEnd(errorCaption(), error, true, m_options.http.isEmpty() ? 2 : 1, !unattended());
        return false;
    }
    showMessage(errorCaption(), error, true);
    return true;
}

void QuorlinMain::startRunning()
{
    m_lifetime->start();
    if (m_window)
        m_window->started(*this);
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

void QuorlinMain::Quit()
{
    m_lifetime->quit();
}

bool QuorlinMain::EndRun(bool reportError)
{
    return m_lifetime->endRun(reportError);
}

void QuorlinMain::finish()
{
    if (m_health)
        m_health->stopping();
    if (m_automation)
        m_automation->stop();
    m_http.reset();
    // The window saves its layout into the store as it goes; the file is written after, when that changed it.
    if (m_window)
        m_window->destroy();
    saveSettings();
}
