#include "journallog.h"
#include "lifetime.h"
#include "options.h"
#include "quorlinmain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {
// Shown before the settings are read: in the language of --lang or the locale.
const char *const AlreadyRunning = QT_TRANSLATE_NOOP("Main", "すでに起動中です。タスクトレイを確認してください");
const char *const RunningInTray = QT_TRANSLATE_NOOP("Main", "すでに起動中です (PID %1)。タスクトレイを確認してください");
const char *const RunningInWindow = QT_TRANSLATE_NOOP("Main", "すでに起動中です (PID %1)。そのウィンドウを確認してください");
const char *const RunningHeadless = QT_TRANSLATE_NOOP("Main", "すでにウィンドウなしで起動中です (PID %1)");
const char *const AppCaption = "Quorlin";
const char *const ErrorCaption = QT_TRANSLATE_NOOP("Main", "エラー");

bool displayAvailable(const Options &options)
{
    for (const QString &option : options.toolkitOptions)
        if (option.startsWith(QStringLiteral("-platform")) || option.startsWith(QStringLiteral("--platform")))
            return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("QT_QPA_PLATFORM") == u"offscreen";
}
// How long a second start shows where the first one is before it ends by itself.
constexpr int SecondStartNoticeMs = 4000;

QString whereItRuns(const SingleInstance::Holder &holder)
{
    const char *text = AlreadyRunning;
    switch (holder.place) {
    case SingleInstance::Tray: text = RunningInTray; break;
    case SingleInstance::Window: text = RunningInWindow; break;
    case SingleInstance::Headless: text = RunningHeadless; break;
    case SingleInstance::Unknown: return QCoreApplication::translate("Main", AlreadyRunning);
    }
    return QCoreApplication::translate("Main", text).arg(holder.pid);
}

/**
 * Says where the running instance is: in the log, and with a display in a box
 * that closes by itself, so that a second start never waits on its user.
 */
int reportRunningAndEnd(const QString &text)
{
    const QString caption = QString::fromUtf8(AppCaption);
    JournalLog::print(JournalLog::Info, caption + QStringLiteral(": ") + text);
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return 0;
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok);
    box.setAccessibleName(caption);
    QObject::connect(&box, &QDialog::finished, QCoreApplication::instance(), [] { QCoreApplication::exit(); });
    QTimer::singleShot(SecondStartNoticeMs, QCoreApplication::instance(), [] { QCoreApplication::exit(); });
    box.open();
    QCoreApplication::exec();
    return 0;
}
} // namespace

int main(int argc, char *argv[])
{
    // Under systemd every line carries its priority into the journal.
    JournalLog::install();

    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const Options options = Options::parse(args);
    if (!options.error.isEmpty()) {
        JournalLog::print(JournalLog::Error, QStringLiteral("quorlin: %1\n\n%2").arg(options.error, Options::usage()));
        return 2;
    }
    if (options.help) {
        std::fputs(Options::usage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("quorlin %s\n", QUORLIN_VERSION);
        return 0;
    }

    // The toolkit takes its own options (-style, -session ...) out of argv here.
    std::unique_ptr<QCoreApplication> app;
    if (options.headless || !displayAvailable(options)) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        app = std::make_unique<QApplication>(argc, argv);
        // The program lives in the tray: closing its last window (or a
        // message box shown while no window is) must not end the run. It
        // ends through Quit, a signal, the end of the session or an
        // activated run's end, each of which saves first.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    QCoreApplication::setApplicationName(QStringLiteral("Quorlin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORLIN_VERSION));
    // The language of the command line or the locale; the settings file may
    // still choose another once it is read.
    Languages::use(Languages::choose(options.lang, QString()));

    // One instance at a time; this comes before everything else.
    SingleInstance instance;
    QString lockError;
    switch (instance.acquire(&lockError)) {
    case SingleInstance::Acquired:
        // For a second start to say where this one is.
        instance.announce(!qobject_cast<QApplication *>(app.get()) ? SingleInstance::Headless
                          : QSystemTrayIcon::isSystemTrayAvailable() ? SingleInstance::Tray
                                                                      : SingleInstance::Window);
        break;
    case SingleInstance::HeldByAnother:
        return reportRunningAndEnd(whereItRuns(instance.holder()));
    case SingleInstance::Failed:
        return reportAndEnd(QCoreApplication::translate("Main", ErrorCaption), lockError, true, 1);
    }

    QuorlinMain quorlin(options);
    int exitCode = 0;
    if (!quorlin.start(exitCode))
        return exitCode;
    exitCode = QCoreApplication::exec();
    quorlin.finish();
    return exitCode;
}
