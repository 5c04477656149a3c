#include "fdlimit.h"
#include "journallog.h"
#include "lifetime.h"
#include "options.h"
#include "quorlinmain.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <memory>

namespace {
// Shown before the settings are read: in the language of --lang or the locale.
const char *const AlreadyRunning = QT_TRANSLATE_NOOP("Main", "すでに起動中です。タスクトレイを確認してください");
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
} // namespace

int main(int argc, char *argv[])
{
    // Under systemd every line carries its priority into the journal.
    JournalLog::install();
    // Descriptors for many connections and still some for saves and calls.
    if (QString note; Descriptors::raiseLimit(&note), !note.isEmpty())
        JournalLog::print(JournalLog::Warning, QStringLiteral("quorlin: %1\n").arg(note));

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
        break;
    case SingleInstance::HeldByAnother:
        return reportAndEnd(QString::fromUtf8(AppCaption), QCoreApplication::translate("Main", AlreadyRunning), false, 0);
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
