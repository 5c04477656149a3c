#include "program.h"

#include "error.h"
#include "fdlimit.h"
#include "journallog.h"
#include "lifetime.h"
#include "options.h"
#include "quorlinmain.h"
#include "windowside.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {
// Shown before the settings are read: in the language of --lang or the locale.
const char *const AlreadyRunning = QT_TRANSLATE_NOOP("Main", "すでに起動中です。タスクトレイを確認してください");
const char *const RunningInTray = QT_TRANSLATE_NOOP("Main", "すでに起動中です (PID %1)。タスクトレイを確認してください");
const char *const RunningInWindow = QT_TRANSLATE_NOOP("Main", "すでに起動中です (PID %1)。そのウィンドウを確認してください");
const char *const RunningHeadless = QT_TRANSLATE_NOOP("Main", "すでにウィンドウなしで起動中です (PID %1)");
// How long a second start shows where the first one is before it ends by itself.
constexpr int SecondStartNoticeMs = 4000;
const char *const AppCaption = "Quorlin";

// Set by `quorlin` for the window program it hands a windowed run to.
const char *const ProgramVariable = "QUORLIN_PROGRAM";
const char *const WindowProgramName = "quorlin-window";

WindowSide *g_window = nullptr; // the run's window side once it has windows
QString g_programFilePath;

bool displayAvailable(const Options &options)
{
    for (const QString &option : options.toolkitOptions)
        if (option.startsWith(QStringLiteral("-platform")) || option.startsWith(QStringLiteral("--platform")))
            return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("QT_QPA_PLATFORM") == u"offscreen";
}

// A run that someone sits in front of, on a display. A run started by
// activation is the bus's service: it takes no windows and no toolkit.
bool wantsWindows(const Options &options)
{
    return !options.headless && !options.automation && displayAvailable(options);
}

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

// Says where the running instance is: in the log, and with windows in a box
// that closes by itself.
int reportRunningAndEnd(const QString &text)
{
    const QString caption = QString::fromUtf8(AppCaption);
    JournalLog::print(JournalLog::Info, caption + QStringLiteral(": ") + text);
    if (g_window)
        g_window->showNotice(caption, text, SecondStartNoticeMs);
    return 0;
}

QString selfPath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// Beside the program (a build tree, a portable copy), else in the private
// folder of an installation: PREFIX/lib/quorlin.
QString windowProgram(const QString &program)
{
    const QDir dir = QFileInfo(program).absoluteDir();
    const QString beside = dir.filePath(QString::fromLatin1(WindowProgramName));
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QDir::cleanPath(dir.filePath(QStringLiteral("../lib/quorlin/") + QString::fromLatin1(WindowProgramName)));
}

// Returns only when the window program cannot be started.
int startWindowProgram(char *argv[])
{
    const QString program = selfPath();
    const QString window = windowProgram(program);
    ::setenv(ProgramVariable, QFile::encodeName(program).constData(), 1);
    const QByteArray path = QFile::encodeName(window);
    ::execv(path.constData(), argv);
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    ::unsetenv(ProgramVariable);
    JournalLog::print(JournalLog::Error,
                      QStringLiteral("quorlin: the window program %1 cannot be started (%2); start with --headless to run without a window")
                          .arg(window, why));
    return 1;
}
} // namespace

QString programFilePath()
{
    return g_programFilePath.isEmpty() ? QCoreApplication::applicationFilePath() : g_programFilePath;
}

QString programDirPath()
{
    return g_programFilePath.isEmpty() ? QCoreApplication::applicationDirPath() : QFileInfo(g_programFilePath).absolutePath();
}

void showMessage(const QString &caption, const QString &text, bool error)
{
    if (g_window) {
        g_window->showMessage(caption, text, error);
        return;
    }
    JournalLog::print(error ? JournalLog::Error : JournalLog::Info, caption + QStringLiteral(": ") + text);
}

int reportAndEnd(const QString &caption, const QString &text, bool error, int exitCode, bool interactive)
{
    JournalLog::print(error ? JournalLog::Error : JournalLog::Info, caption + QStringLiteral(": ") + text);
    // Nothing else has started: the box is all that the loop runs.
    if (interactive && g_window)
        g_window->showBeforeEnd(caption, text, error);
    return exitCode;
}

int runQuorlin(int argc, char *argv[], WindowSide *window)
{
    // Under systemd every line carries its priority into the journal.
    JournalLog::install();
    // Descriptors for many connections and still some for saves and calls.
    if (QString note; Descriptors::raiseLimit(&note), !note.isEmpty())
        JournalLog::print(JournalLog::Warning, QStringLiteral("quorlin: %1\n").arg(note));
    // Read once and not passed on to the programs this run starts.
    if (window && qEnvironmentVariableIsSet(ProgramVariable)) {
        g_programFilePath = qEnvironmentVariable(ProgramVariable);
        qunsetenv(ProgramVariable);
    }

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

    const bool windowed = wantsWindows(options);
    if (windowed && !window)
        return startWindowProgram(argv);

    // The toolkit takes its own options (-style, -session ...) out of argv here.
    std::unique_ptr<QCoreApplication> app;
    if (windowed) {
        app = window->createApplication(argc, argv);
        g_window = window;
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("Quorlin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORLIN_VERSION));
    // The language of the command line or the locale; the settings file may
    // still choose another once it is read.
    Languages::use(Languages::choose(options.lang, QString()));

    int exitCode = 0;
    {
        // One instance at a time; this comes before everything else.
        SingleInstance instance;
        QString lockError;
        switch (instance.acquire(&lockError)) {
        case SingleInstance::Acquired:
            // For a second start to say where this one is.
            instance.announce(!g_window ? SingleInstance::Headless
                              : g_window->trayAvailable() ? SingleInstance::Tray
                                                          : SingleInstance::Window);
            break;
        case SingleInstance::HeldByAnother:
            exitCode = reportRunningAndEnd(whereItRuns(instance.holder()));
            g_window = nullptr;
            return exitCode;
        case SingleInstance::Failed:
            exitCode = reportAndEnd(errorCaption(), lockError, true, 1);
            g_window = nullptr;
            return exitCode;
        }

        QuorlinMain quorlin(options, g_window);
        if (quorlin.start(exitCode)) {
            exitCode = QCoreApplication::exec();
            quorlin.finish();
        }
    }
    g_window = nullptr;
    return exitCode;
}
