#include "lifetime.h"
#include "options.h"
#include "quorlinmain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {
const char *const AlreadyRunning = "すでに起動中です。タスクトレイを確認してください";
const char *const AppCaption = "Quorlin";

bool displayAvailable()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("QT_QPA_PLATFORM") == u"offscreen";
}
} // namespace

int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const Options options = Options::parse(args);
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "quorlin: %s\n\n%s", options.error.toLocal8Bit().constData(), Options::usage().toLocal8Bit().constData());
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

    std::unique_ptr<QCoreApplication> app;
    if (options.headless || !displayAvailable())
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quorlin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORLIN_VERSION));

    // One instance at a time; this comes before everything else.
    SingleInstance instance;
    QString lockError;
    if (!instance.acquire(&lockError)) {
        if (!lockError.isEmpty())
            std::fprintf(stderr, "quorlin: %s\n", lockError.toLocal8Bit().constData());
        showMessage(QString::fromUtf8(AppCaption), QString::fromUtf8(AlreadyRunning), false);
        return 0;
    }

    QuorlinMain quorlin(options);
    int exitCode = 0;
    if (!quorlin.start(exitCode))
        return exitCode;
    exitCode = QCoreApplication::exec();
    quorlin.finish();
    return exitCode;
}
