// quorlin-jobs: inspects, builds and rewrites job files with the program's own
// reader and writer.

#include "jobjson.h"

#include "error.h"
#include "job.h"
#include "jobfile.h"
#include "language.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
// Also returned when the JSON for make cannot be opened or is rejected, not just for command line
// mistakes.
constexpr int ExitUsage = 2;

const char *const Usage =
    "Usage: quorlin-jobs COMMAND ARGS\n"
    "\n"
    "Commands:\n"
    "  dump FILE           print the jobs of FILE as JSON\n"
    "                      {\"OutboxJobs\": [...], \"SentJobs\": [...]}\n"
    "  make SPEC.json OUT  write the job file OUT from JSON of the same shape;\n"
    "                      fields left out take the values of a new job\n"
    "  convert IN OUT      read IN and write it again as OUT\n"
    "  --help              show this text\n"
    "\n"
    "Exit status: 0 success, 1 the job file could not be read or written,\n"
    "2 wrong usage or bad JSON.\n";

// Writes the UTF-8 bytes as they are, without converting them to the locale's encoding.
void printErr(const QString &text)
{
    const QByteArray b = text.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
}

// Hands back the exit status so that a caller can print and return in one statement.
int usageError(const QString &text)
{
    printErr(text);
    std::fputs("Try 'quorlin-jobs --help'.\n", stderr);
    return ExitUsage;
}

// The program starts quietly without a job file; this tool was asked for one.
bool readJobFile(const QString &fileName, TJob &outbox, TJob &sent)
{
    if (!QFileInfo::exists(fileName)) {
        printErr(QStringLiteral("quorlin-jobs: %1: no such file").arg(fileName));
        return false;
    }
    // A failure is noticed here only as an exception, which passes through run() and becomes
    // ExitFailed in main().
    JobFile::Read(outbox, sent, fileName);
    return true;
}

// Needs at least one argument, the command; main() checks that before calling.
int run(const QStringList &args)
{
    // Both lists keep using this one object through the pointer they are given, so it is declared
    // first and destroyed last.
    TJobProp prop = TJobProp::ConfigDefaults();
    TJob outbox(&prop);
    TJob sent(&prop);
    const QString &command = args.at(0);

    if (command == u"dump" && args.size() == 2) {
        if (!readJobFile(args.at(1), outbox, sent))
            return ExitFailed;
        const QByteArray json = jobsToJson(outbox, sent);
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
        // Flushing now lets an error that appears only when the buffer is emptied, such as a full
        // disk, change the exit status.
        return std::fflush(stdout) == 0 ? ExitOk : ExitFailed;
    }
    if (command == u"make" && args.size() == 3) {
        QFile spec(args.at(1));
        if (!spec.open(QIODevice::ReadOnly)) {
            // Passing both texts to one arg() call keeps a %2 inside the file name from being
            // replaced.
            printErr(QStringLiteral("quorlin-jobs: %1: %2").arg(args.at(1), spec.errorString()));
            return ExitUsage;
        }
        try {
            jobsFromJson(spec.readAll(), outbox, sent);
        } catch (const JobJsonError &e) {
            // Caught here rather than in main(), which would print it as a job file error and
            // return 1 instead of 2.
            printErr(QStringLiteral("quorlin-jobs: %1: %2").arg(args.at(1), QString::fromUtf8(e.what())));
            return ExitUsage;
        }
        // Reached only once the whole JSON has been accepted, so a bad one leaves OUT untouched.
        JobFile::Write(outbox, sent, args.at(2));
        return ExitOk;
    }
    if (command == u"convert" && args.size() == 3) {
        if (!readJobFile(args.at(1), outbox, sent))
            return ExitFailed;
        JobFile::Write(outbox, sent, args.at(2));
        return ExitOk;
    }
    // A known command gets this far only with the wrong number of arguments, since each branch
    // above returns.
    if (command == u"dump" || command == u"make" || command == u"convert")
        return usageError(QStringLiteral("quorlin-jobs: wrong number of arguments for '%1'").arg(command));
    return usageError(QStringLiteral("quorlin-jobs: unknown command '%1'").arg(command));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The job file's errors in the user's language.
    Languages::use(Languages::forLocale(QLocale::system()));
    QStringList args = QCoreApplication::arguments();
    // Drops the program name, so that index 0 is the command in run().
    args.removeFirst();
    // Help wins wherever it stands, even in "dump --help", and is tested before the check for a
    // missing command.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(Usage, stdout);
        return ExitOk;
    }
    if (args.isEmpty())
        return usageError(QStringLiteral("quorlin-jobs: a command is required"));
    try {
        return run(args);
    } catch (const std::exception &e) {
        printErr(errorText(e));
        return ExitFailed;
    }
}
