#include "quorlinmain.h"

#include "automationserver.h"
#include "callengine.h"
#include "curlnoticemailer.h"
#include "espeakspeech.h"
#include "lineselector.h"
#include "scheduler.h"
#include "simline.h"
#include "simspeech.h"
#include "jobfile.h"
#include "lifetime.h"
#include "registration.h"
#include "settings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QScreen>
#include <QSessionManager>
#include <QTimer>

#include <cstdio>

Q_LOGGING_CATEGORY(lcMain, "quorlin.main")

namespace {
const char *const JobFileName = "Quorlin.job";
const char *const QuitQuestion = "送信キューに処理中のジョブアイテムが残っています。\r\n終了していいですか？";
const char *const ConfirmCaption = "確認";
const char *const ErrorCaption = "エラー";
const char *const WarningCaption = "警告";
} // namespace

void showMessage(const QString &caption, const QString &text, bool error)
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        if (error)
            QMessageBox::critical(nullptr, caption, text);
        else
            QMessageBox::information(nullptr, caption, text);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
}

QuorlinMain::QuorlinMain(const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
}

QuorlinMain::~QuorlinMain()
{
    // The scheduler and the engine refer to the devices: they go first.
    m_scheduler.reset();
    m_engine.reset();
    m_speech.reset();
    m_line.reset();
}

void QuorlinMain::createEngine()
{
    m_line = createLineSelector(m_ctx.Config, m_ctx.DataDir);
    if (!m_options.line.isEmpty()) {
        m_configuredDevice = m_ctx.Config.Device;
        m_ctx.Config.Device = m_options.line == u"sim" ? QString::fromLatin1(SimLine::DeviceName) : sipDeviceName(*m_line);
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
    if (m_automation)
        m_automation->reflector().setRequestCancel([this] { m_engine->RequestCancel(); });
}

void QuorlinMain::warn(const QString &text)
{
    // The settings store has logged it already; with a window the operator sees it too.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        showMessage(QString::fromUtf8(WarningCaption), text, false);
}

bool QuorlinMain::start(int &exitCode)
{
    exitCode = 0;
    m_ctx.DataDir = resolveDataDir(m_options.dataDir, QCoreApplication::applicationDirPath());
    m_ctx.errorReporter = [](const QString &text) { showMessage(QString::fromUtf8(ErrorCaption), text, true); };
    if (m_options.verbose) // rules from QT_LOGGING_RULES still come after these
        QLoggingCategory::setFilterRules(QStringLiteral("quorlin.*=true"));
    qCInfo(lcMain).noquote() << "data folder" << m_ctx.DataDir;

    // The automation server: registration switches end the run here; every
    // other start writes the activation file again, ignoring failures.
    QStringList activationArgs;
    // A run started by activation uses the data folder and line of the run that registered it.
    if (!m_options.dataDir.isEmpty())
        activationArgs << QStringLiteral("--data-dir") << m_ctx.DataDir;
    if (!m_options.line.isEmpty())
        activationArgs << QStringLiteral("--line") << m_options.line;
    if (m_options.regServer || m_options.unregServer) {
        QString error;
        const bool ok = m_options.regServer
            ? registerServer(QCoreApplication::applicationFilePath(), activationArgs, &error)
            : unregisterServer(&error);
        if (!ok) {
            showMessage(QString::fromUtf8(ErrorCaption), error, true);
            exitCode = 1;
        }
        return false;
    }
    registerServer(QCoreApplication::applicationFilePath(), activationArgs);
    m_automation = std::make_unique<AutomationServer>(m_ctx);
    QString busError;
    if (!m_automation->start(&busError)) {
        qCWarning(lcMain).noquote() << "automation not available:" << busError;
        if (m_options.automation) {
            showMessage(QString::fromUtf8(ErrorCaption), busError, true);
            exitCode = 1;
            return false;
        }
    }
    connect(m_automation.get(), &AutomationServer::lastClientGone, this, &QuorlinMain::onLastClientGone);

    // Settings: read once now, written once at the normal end.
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

    // The end of the session, Ctrl+C and kill save the jobs as Quit does.
    m_signals = new UnixSignalWatcher(this);
    connect(m_signals, &UnixSignalWatcher::terminationRequested, this, &QuorlinMain::onTerminationSignal);
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { onTerminationSignal(0); });

    createEngine();
    // The timers run from here; their first ticks come once the event loop runs,
    // with the job file loaded.
    m_scheduler->start();

    try {
        JobFile::Read(m_ctx, m_ctx.dataFile(QString::fromLatin1(JobFileName)));
    } catch (const std::exception &e) {
        showMessage(QString::fromUtf8(ErrorCaption), errorText(e), true);
        exitCode = 1;
        return false;
    }

    if (m_options.exitWhenIdle || m_options.automation) {
        auto *idleTimer = new QTimer(this);
        idleTimer->setInterval(500);
        connect(idleTimer, &QTimer::timeout, this, &QuorlinMain::checkIdle);
        idleTimer->start();
    }
    return true;
}

void QuorlinMain::onLastClientGone()
{
    m_lastClientGone = true;
    checkIdle();
}

void QuorlinMain::checkIdle()
{
    if (m_quitting || m_ctx.Terminated())
        return;
    // A run started by activation ends once its clients have gone; before
    // that it finishes the calls they asked for, and saves them like Quit.
    if (m_options.automation && !m_options.exitWhenIdle && (!m_lastClientGone || m_automation->hasClients()))
        return;
    if (!m_scheduler->idle())
        return;
    Quit(false);
}

void QuorlinMain::writeJobFileOrReport(bool &ok)
{
    try {
        JobFile::Write(m_ctx, m_ctx.dataFile(QString::fromLatin1(JobFileName)));
        ok = true;
    } catch (const std::exception &e) {
        ok = false;
        showMessage(QString::fromUtf8(ErrorCaption), errorText(e), true);
    }
}

bool QuorlinMain::Quit(bool ask)
{
    if (m_quitting)
        return true;
    if (ask && m_ctx.SendQueue.Count() > 0 && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        const auto answer = QMessageBox::question(nullptr, QString::fromUtf8(ConfirmCaption), QString::fromUtf8(QuitQuestion),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return false;
    }
    // Both timers rest while quitting; a failed write puts them back.
    const bool jobTimerWasActive = m_scheduler && m_scheduler->JobTimer().isActive();
    const bool queueTimerWasActive = m_scheduler && m_scheduler->QueueTimer().isActive();
    if (m_scheduler)
        m_scheduler->stop();
    if (m_engine)
        m_engine->HangUp();
    bool ok = false;
    writeJobFileOrReport(ok);
    if (!ok) {
        if (jobTimerWasActive)
            m_scheduler->JobTimer().start();
        if (queueTimerWasActive)
            m_scheduler->QueueTimer().start();
        return false;
    }
    m_quitting = true;
    if (!m_configuredDevice.isNull())
        m_ctx.Config.Device = m_configuredDevice; // the run's --line is not a setting
    if (m_settings)
        m_settings->saveMain();
    m_ctx.RequestTerminate();
    return true;
}

void QuorlinMain::onTerminationSignal(int signalNumber)
{
    if (signalNumber)
        qCInfo(lcMain) << "signal" << signalNumber << "- saving and ending";
    else
        qCInfo(lcMain) << "the session ends - saving and ending";
    if (!Quit(false)) {
        // The old job file is intact (writes replace it atomically); end anyway, as asked.
        m_quitting = true;
        m_ctx.RequestTerminate();
    }
}

void QuorlinMain::finish()
{
    if (m_automation)
        m_automation->stop();
    QString problem;
    if (m_keepSettingsFile)
        qCWarning(lcMain) << "the settings file could not be read at start; it is left unchanged";
    else if (m_settings && !m_settings->flush(&problem))
        warn(problem);
}
