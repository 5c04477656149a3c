#include "quorlinwindow.h"

#include "context.h"
#include "devicechooser.h"
#include "dialogeditors.h"
#include "httpconnectiontest.h"
#include "images.h"
#include "jobspace.h"
#include "lineselector.h"
#include "messagebox.h"
#include "quorlinmain.h"
#include "runlifetime.h"
#include "settings.h"
#include "settingseditor.h"
#include "simline.h"
#include "sipprobe.h"
#include "trayicon.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QScreen>
#include <QSessionManager>
#include <QTimer>

Q_LOGGING_CATEGORY(lcWindow, "quorlin.main")

namespace {
const char *const QuitQuestion =
    QT_TRANSLATE_NOOP("QuorlinMain", "送信キューに処理中のジョブアイテムが残っています。\r\n終了していいですか？");
} // namespace

QuorlinWindow::QuorlinWindow() = default;

QuorlinWindow::~QuorlinWindow()
{
    destroy();
}

std::unique_ptr<QCoreApplication> QuorlinWindow::createApplication(int &argc, char **argv)
{
    auto app = std::make_unique<QApplication>(argc, argv);
    // The program lives in the tray: closing its last window (or a message box
    // shown while no window is) must not end the run. It ends through Quit, a
    // signal, the end of the session or an activated run's end, each of which
    // saves first.
    QApplication::setQuitOnLastWindowClosed(false);
    return app;
}

void QuorlinWindow::showMessage(const QString &caption, const QString &text, bool error)
{
    // Never a nested event loop: a call in progress goes on while the
    // operator reads the message.
    QWidget *parent = QApplication::activeWindow();
    if (error)
        MessageBox::error(parent, text);
    else
        MessageBox::information(parent, caption, text);
}

void QuorlinWindow::showBeforeEnd(const QString &caption, const QString &text, bool error)
{
    QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information, caption, text, QMessageBox::Ok);
    QObject::connect(&box, &QDialog::finished, QCoreApplication::instance(), [] { QCoreApplication::exit(); });
    box.open();
    QCoreApplication::exec();
}

void QuorlinWindow::showNotice(const QString &caption, const QString &text, int closeAfterMs)
{
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok);
    box.setAccessibleName(caption);
    QObject::connect(&box, &QDialog::finished, QCoreApplication::instance(), [] { QCoreApplication::exit(); });
    QTimer::singleShot(closeAfterMs, QCoreApplication::instance(), [] { QCoreApplication::exit(); });
    box.open();
    QCoreApplication::exec();
}

void QuorlinWindow::setHeartbeats(HeartbeatMonitors *monitors)
{
    if (m_window)
        m_window->setHeartbeats(monitors);
}

bool QuorlinWindow::trayAvailable() const
{
    return TrayIcon::trayAvailable();
}

void QuorlinWindow::warn(const QString &text)
{
    MessageBox::warning(QApplication::activeWindow(), text);
}

std::optional<ScreenMetrics> QuorlinWindow::screen() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    const QSize size = screen->size() * screen->devicePixelRatio();
    return ScreenMetrics{size.width(), size.height(), qRound(screen->logicalDotsPerInch())};
}

void QuorlinWindow::create(QuorlinMain &main)
{
    Context &ctx = main.context();
    // A call that finds no line device asks the operator which one to use.
    main.line().setChooser(waitingDeviceChooser([] { return QApplication::activeWindow(); },
                                                [&ctx] { return ctx.Terminated(); }));
    SettingsServices services;
    services.speech = &main.speech();
    services.sipDeviceName = sipDeviceNameFor;
    services.simulatedDeviceName = QString::fromLatin1(SimLine::DeviceName);
    services.httpConnectionTest = testHttpConnection;
    services.registrationTest = [dataDir = ctx.DataDir](QObject *owner, const TJobProp &settings, auto done) {
        testSipRegistration(owner, settings, dataDir, SipRegistrationProbe::DefaultTimeoutMs, std::move(done));
    };
    m_settingsEditor = std::make_unique<SettingsEditor>(std::move(services));

    // The job manager window exists before the job file is read, hidden
    // until the operator shows it from the tray; the tray icon shows from now.
    m_editors = std::make_unique<DialogEditors>(*m_settingsEditor, [&ctx] { ctx.JobsChanged(); },
                                                [&main] { main.saveSettings(); });
    m_window = std::make_unique<TFormJobSpace>(ctx, main.engine(), main.scheduler(), *m_editors);
    m_window->setSettings(&main.settings());
    connect(m_window.get(), &TFormJobSpace::quitRequested, &main, &QuorlinMain::Quit);
    main.lifetime().setQuitQuestion([this](std::function<void(bool)> done) {
        MessageBox::question(m_window.get(), QCoreApplication::translate("QuorlinMain", QuitQuestion), std::move(done));
    });
    QAction *show = m_window->action(QStringLiteral("ActionFormShow"));
    m_tray = std::make_unique<TrayIcon>(QIcon(Images::AppIconPath), show, m_window->action(QStringLiteral("ActionVersion")),
                                        m_window->action(QStringLiteral("ActionQuit")));
    connect(m_tray.get(), &TrayIcon::activated, show, &QAction::trigger);
    QGuiApplication::setWindowIcon(QIcon(Images::AppIconPath));
}

void QuorlinWindow::started(QuorlinMain &main)
{
    // The end of the session saves the jobs as a termination signal does.
    RunLifetime *lifetime = &main.lifetime();
    connect(qApp, &QGuiApplication::commitDataRequest, lifetime, [lifetime](QSessionManager &) { lifetime->terminationRequested(0); });
    showWindowWithoutTray(main);
}

void QuorlinWindow::showWindowWithoutTray(QuorlinMain &main)
{
    // A desktop without a tray (or one whose tray comes up late): after a few
    // seconds without one, the window shows so that the program stays usable,
    // and its close box minimises instead of hiding it.
    if (!m_window || TrayIcon::trayAvailable())
        return;
    RunLifetime *lifetime = &main.lifetime();
    QTimer::singleShot(3000, m_window.get(), [this, lifetime] {
        if (!m_window || lifetime->quitting() || TrayIcon::trayAvailable())
            return;
        qCInfo(lcWindow) << "the desktop has no tray: the job manager window stays shown";
        m_window->setCloseMinimizes(true);
        m_window->action(QStringLiteral("ActionFormShow"))->trigger();
    });
}

void QuorlinWindow::destroy()
{
    // The window refers to the engine and the editors, which refer to the
    // devices: they go first.
    m_tray.reset();
    m_window.reset();
    m_editors.reset();
    m_settingsEditor.reset();
}
