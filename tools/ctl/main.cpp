// quorlinctl: drives a running Quorlin (or starts it by bus activation) from
// shell scripts and monitoring hooks.

#include "automationnames.h"
#include "datetime.h"
#include "inistore.h"
#include "job.h"
#include "lifetime.h"
#include "passwordvault.h"
#include "settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <cctype>
#include <climits>
#include <optional>
#include <unistd.h>

namespace {

// Exit codes a script can test.
enum ExitCode {
    ExitOk = 0,
    // The request was carried through, but its answer is no; a failure of the bus or the service
    // has its own code.
    ExitFalse = 1,
    ExitUsage = 2,
    ExitService = 3,
    // How a job that `wait` waited for ended (0: stopped by the callee).
    ExitStoppedByOperator = 4,
    ExitJobTimedOut = 5,
    ExitWaitTimedOut = 6,
};

// Shown as it stands by --help. The defaults and exit codes in it repeat those in jobArguments(),
// ExitCode and howItEnded() and have to be changed with them.
const char *const Description =
    "Adds, edits and stops call jobs of Quorlin and reads their status over D-Bus.\n"
    "Starts Quorlin by bus activation when it is registered and not running.\n"
    "\n"
    "Commands:\n"
    "  add --numbers LIST [job options]       add a job; prints its ID\n"
    "  edit JOB --numbers LIST [job options]  set every field of the job\n"
    "  stop JOB                               stop the job\n"
    "  stop-by-comment COMMENT                stop the first job with this comment\n"
    "  status JOB                             print the status as number and name;\n"
    "                                         for a finished job also how it ended\n"
    "  add-message ID TEXT                    append a line to the job's message\n"
    "  list [--folder outbox|sent|queue] [--after JOB] [--limit N] [--no-header]\n"
    "                                         list jobs, one a line after a header line:\n"
    "                                         ID, folder, status, result, calls, next call,\n"
    "                                         reference, comment (tab-separated); read in\n"
    "                                         pages; --limit N lists at most N, after JOB\n"
    "                                         with --after, and says how to go on\n"
    "  log JOB                                print the job's log\n"
    "  wait JOB [--timeout S]                 wait until the job has ended; prints how\n"
    "  http-token [--data-dir DIR]            print the HTTP receiver's token (read from the\n"
    "                                         settings file with this user's key, no bus)\n"
    "\n"
    "JOB is a job's outbox ID or its reference (shown by list; it stays the job's\n"
    "across restarts). A job keeps its outbox ID when it moves to the sent jobs:\n"
    "during the run it is still found by it.\n"
    "\n"
    "Job options left out take these values: start now, end 12 hours after start,\n"
    "interval 60 minutes, answer time-out 30 s, status start, no opening calls,\n"
    "no message, no notice mail, comment the start's date-time text (in the\n"
    "running program's language).\n"
    "\n"
    "Exit codes: 0 success (true), 1 false result (no such job, already stopped),\n"
    "2 usage error, 3 D-Bus or service error. wait: 0 the callee stopped the job,\n"
    "4 the operator or a client stopped it, 5 its end time passed unacknowledged,\n"
    "6 --timeout passed first.";

// Thrown wherever an argument is found wrong and caught in main(), which prints the text and ends
// with ExitUsage.
struct UsageError
{
    QString text;
};

// One stream for the whole program, so that output keeps its order. It is buffered: text appears
// at a flush, at Qt::endl or when the program ends.
QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

// Refuses empty text, anything but a whole number and values beyond 32 bits. Whether a job has the
// ID is for the service to say.
int32_t parseId(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        throw UsageError{QStringLiteral("not a job ID: %1").arg(text)};
    return value;
}

// A minus sign or a value such as 4294967296 fails here instead of wrapping round to some other
// number. `what` names the option in the message.
uint32_t parseUnsigned(const QString &text, const QString &what)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok)
        throw UsageError{QStringLiteral("%1 must be a whole number from 0 to 4294967295: %2").arg(what, text)};
    return value;
}

int32_t parseSigned(const QString &text, const QString &what)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        throw UsageError{QStringLiteral("%1 must be a whole number: %2").arg(what, text)};
    return value;
}

/** ISO 8601 in local time ("2026-05-01T09:30", a blank instead of the T, or with an offset). */
QDateTime parseDateTime(const QString &text, const QString &what)
{
    QString iso = text.trimmed();
    // Index 10 is the place right after a date such as 2026-05-01. A date alone is shorter, is
    // left as it is and means the start of that day.
    if (iso.size() > 10 && iso.at(10) == u' ')
        iso[10] = u'T';
    const QDateTime dt = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!dt.isValid())
        throw UsageError{QStringLiteral("%1 must be an ISO 8601 date-time such as 2026-05-01T09:30: %2").arg(what, text)};
    // A time with an offset is converted, so 09:30+00:00 becomes 11:30 where local time is two
    // hours ahead; one without an offset is local already.
    return dt.toLocalTime();
}

int32_t parseStatus(const QString &text)
{
    // The position in this list is the number sent to the service: start 0, pause 1, stop 2. The
    // order must not change.
    static const QStringList names{QStringLiteral("start"), QStringLiteral("pause"), QStringLiteral("stop")};
    const int byName = int(names.indexOf(text.toLower()));
    if (byName >= 0)
        return byName;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (ok && value >= 0 && value <= 2)
        return value;
    throw UsageError{QStringLiteral("status must be start, pause, stop or 0, 1, 2: %1").arg(text)};
}

// Every other number, such as the -1 that stands for a missing job, is shown as "notfound".
QString statusName(int32_t status)
{
    switch (status) {
    case jsStart: return QStringLiteral("start");
    case jsPause: return QStringLiteral("pause");
    case jsStop: return QStringLiteral("stop");
    default: return QStringLiteral("notfound");
    }
}

// The same objects declare the options to the parser and read their values afterwards. all() also
// serves run() to refuse them with other commands, so a new option has to be added there as well.
struct JobOptions
{
    QCommandLineOption comment{QStringLiteral("comment"), QStringLiteral("The job's comment (its name)."), QStringLiteral("text")};
    QCommandLineOption start{QStringLiteral("start"), QStringLiteral("Not called before this local time (ISO 8601)."), QStringLiteral("datetime")};
    QCommandLineOption end{QStringLiteral("end"), QStringLiteral("Finished once this local time has passed (ISO 8601)."), QStringLiteral("datetime")};
    QCommandLineOption interval{QStringLiteral("interval"), QStringLiteral("Minutes between calls."), QStringLiteral("minutes")};
    QCommandLineOption answerTimeout{QStringLiteral("answer-timeout"), QStringLiteral("Seconds the callee has to acknowledge."), QStringLiteral("seconds")};
    QCommandLineOption status{QStringLiteral("status"), QStringLiteral("start, pause or stop."), QStringLiteral("status")};
    QCommandLineOption numbers{QStringLiteral("numbers"), QStringLiteral("A number to call, as it stands (repeat for more)."), QStringLiteral("number")};
    QCommandLineOption message{QStringLiteral("message"), QStringLiteral("The job's own message."), QStringLiteral("text")};
    QCommandLineOption openingInterval{QStringLiteral("opening-interval"), QStringLiteral("Minutes between the first calls."), QStringLiteral("minutes")};
    QCommandLineOption openingCount{QStringLiteral("opening-count"), QStringLiteral("How many first calls use the opening interval."), QStringLiteral("count")};
    QCommandLineOption mail{QStringLiteral("mail"), QStringLiteral("Where to send the ending notice mail."), QStringLiteral("address")};

    QList<QCommandLineOption> all() const
    {
        return {comment, start, end, interval, answerTimeout, status, numbers, message, openingInterval, openingCount, mail};
    }
};

/** The eleven job arguments in the order of the interface. */
QVariantList jobArguments(const QCommandLineParser &p, const JobOptions &o)
{
    // A job without a number would be accepted and then never call anyone.
    // Each --numbers is one number as it stands: a script's commas are its own.
    QStringList numbers;
    // An entry of nothing but commas and blanks is dropped, while "12,34" stays one number. The
    // commas are removed from a copy, just for this test.
    for (const QString &n : p.values(o.numbers))
        if (!QString(n).remove(u',').trimmed().isEmpty())
            numbers << n.trimmed();
    if (numbers.isEmpty())
        throw UsageError{QStringLiteral("--numbers needs at least one number")};
    const QDateTime start = p.isSet(o.start) ? parseDateTime(p.value(o.start), QStringLiteral("--start"))
                                             : QDateTime::currentDateTime();
    // Counted from the chosen start, not from now: a job starting at 20:00 ends at 08:00 the next
    // day.
    const QDateTime end = p.isSet(o.end) ? parseDateTime(p.value(o.end), QStringLiteral("--end")) : start.addSecs(12 * 3600);
    const TDateTime startTime = toTDateTime(start);
    // D-Bus takes the arguments by position and derives their signature from the types held here.
    // Another order, or a signed number where an unsigned one is expected, would no longer fit the
    // method. The defaults are given as text so that they pass through the same parsers.
    return {
        // Empty: the program names the job by its start, in its own language.
        p.value(o.comment),
        startTime,
        parseUnsigned(p.isSet(o.interval) ? p.value(o.interval) : QStringLiteral("60"), QStringLiteral("--interval")),
        parseUnsigned(p.isSet(o.answerTimeout) ? p.value(o.answerTimeout) : QStringLiteral("30"), QStringLiteral("--answer-timeout")),
        toTDateTime(end),
        parseStatus(p.isSet(o.status) ? p.value(o.status) : QStringLiteral("start")),
        CommaText(numbers),
        p.value(o.message),
        parseUnsigned(p.isSet(o.openingInterval) ? p.value(o.openingInterval) : QStringLiteral("0"), QStringLiteral("--opening-interval")),
        parseSigned(p.isSet(o.openingCount) ? p.value(o.openingCount) : QStringLiteral("0"), QStringLiteral("--opening-count")),
        p.value(o.mail),
    };
}

/** A value of a D-Bus address: every byte but a few is escaped as %XX. */
QByteArray escapeAddressValue(const QByteArray &value)
{
    QByteArray out;
    for (const char c : value) {
        // The cast matters for bytes from 0x80 up: isalnum() is undefined for negative values, and
        // the hexadecimal number would come out wrong. A blank becomes %20, and a newline %0a with
        // its leading zero.
        if (std::isalnum(static_cast<unsigned char>(c)) || QByteArrayView("-_/.\\*").contains(c))
            out += c;
        else
            out += '%' + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
    }
    return out;
}

/**
 * Cron, timers and monitoring agents run programs without the session bus's
 * address. Then the user's bus is the one at $XDG_RUNTIME_DIR/bus, or
 * /run/user/UID/bus, where the user's service manager keeps it. False, said
 * on stderr in one line, when there is none.
 */
bool findSessionBus()
{
    // An address that is already set is used as it is, without a look at whether a bus answers
    // there.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    // A variable that is set but empty counts as not set.
    const QString runtimeDir = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
        ? QStringLiteral("/run/user/%1").arg(getuid())
        : qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString socket = runtimeDir + QStringLiteral("/bus");
    if (!QFileInfo(socket).exists()) {
        err() << "quorlinctl: no session bus: DBUS_SESSION_BUS_ADDRESS is not set and there is no " << socket
              << "; set DBUS_SESSION_BUS_ADDRESS to the session bus of the user who runs Quorlin"
              << " (quorlinctl must run as that same user)" << Qt::endl;
        return false;
    }
    // Put into this process's own environment, where QtDBus looks for the address when the session
    // bus is first asked for. It therefore has to happen before that.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + escapeAddressValue(QFile::encodeName(socket)));
    return true;
}

/** The reply of a call: a value, or the error (already reported unless `quiet`). */
struct Reply
{
    // Holds the first out argument, and only after success; operator-> may be used only then. On a
    // failure errorName is the D-Bus error. It stays empty when there was no bus, no connection or
    // a reply without arguments, and these are reported even when the call is quiet.
    std::optional<QVariant> value;
    QString errorName;
    QVariantList more; // the out arguments after the first
    explicit operator bool() const { return value.has_value(); }
    const QVariant *operator->() const { return &*value; }
};

// All D-Bus traffic of the program passes through here. It blocks until the reply comes or 60
// seconds are over, so no event loop is needed.
Reply call(const QString &interface, const QString &method, const QVariantList &args, bool quiet = false)
{
    // Looked for once per run: the reason is printed the first time, and later calls fail without
    // repeating it.
    static const bool busFound = findSessionBus();
    if (!busFound)
        return {std::nullopt, QString(), {}};
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        err() << "quorlinctl: cannot connect to the session bus: " << bus.lastError().message() << Qt::endl;
        return {std::nullopt, QString(), {}};
    }
    QDBusMessage message = QDBusMessage::createMethodCall(AutomationNames::Service, AutomationNames::ObjectPath,
                                                          interface, method);
    message.setArguments(args);
    // Generous: a start by activation comes first when the program is not running.
    const QDBusMessage reply = bus.call(message, QDBus::Block, 60000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (!quiet)
            err() << "quorlinctl: " << method << ": " << reply.errorMessage() << " (" << reply.errorName() << ")" << Qt::endl;
        // The name is handed on even when nothing was printed, so that a caller can tell a missing
        // job from a real failure.
        return {std::nullopt, reply.errorName(), {}};
    }
    // A value is expected from each method called here, so a reply without one counts as a
    // failure.
    if (reply.arguments().isEmpty()) {
        err() << "quorlinctl: " << method << ": unexpected reply" << Qt::endl;
        return {std::nullopt, QString(), {}};
    }
    return {reply.arguments().constFirst(), QString(), reply.arguments().mid(1)};
}

/** Calls one of the six methods of the automation object; nothing when the bus or the service failed (reported). */
std::optional<QVariant> callMethod(const QString &method, const QVariantList &args)
{
    return call(AutomationNames::Interface, method, args).value;
}

// ---- the read-only interface

/** A job's description, or nothing: `exitCode` tells why (no such job, or a reported failure). */
std::optional<QVariantMap> describeJob(const QString &job, int &exitCode, bool quietWhenMissing = false)
{
    // Asked quietly, because a missing job is not always an error for the caller; what has to be
    // said is decided below.
    const Reply reply = call(AutomationNames::JobsInterface, QStringLiteral("DescribeJob"), {job}, true);
    if (reply) {
        exitCode = ExitOk;
        // A map inside a reply arrives still packed as a QDBusArgument; the cast unpacks it.
        return qdbus_cast<QVariantMap>(*reply.value);
    }
    // A program from before the read-only interface knows only outbox jobs.
    const bool olderProgram = reply.errorName == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")
        || reply.errorName == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface");
    // An older program's answer counts as "no such job" only for a caller that asked for silence.
    // That is `status` with a numeric ID, which GetStatus has just failed to find. For the others
    // it is a service error.
    if (reply.errorName == AutomationNames::ErrorNoSuchJob || (olderProgram && quietWhenMissing)) {
        if (!quietWhenMissing)
            err() << "quorlinctl: no job " << job << Qt::endl;
        exitCode = ExitFalse;
        return std::nullopt;
    }
    // Said now: the quiet call left the error to this caller.
    if (!reply.errorName.isEmpty())
        call(AutomationNames::JobsInterface, QStringLiteral("DescribeJob"), {job});
    exitCode = ExitService;
    return std::nullopt;
}

/**
 * The outbox ID of `job`: an ID as it is, a reference through the read-only
 * interface. Nothing when no job in the outbox has it (`exitCode` says why):
 * a job that has ended can no longer be stopped or edited.
 */
std::optional<int32_t> outboxId(const QString &job, int &exitCode)
{
    bool numeric = false;
    const int id = job.toInt(&numeric);
    // A number is not looked up: if no job has it, the method called with it answers false.
    // exitCode is left as it was.
    if (numeric)
        return id;
    const auto described = describeJob(job, exitCode);
    if (!described)
        return std::nullopt;
    // A reference also finds jobs that have moved to the sent ones, and their IDs must not be
    // passed to the outbox methods.
    if (described->value(QStringLiteral("folder")).toString() == QLatin1String("sent")) {
        err() << "quorlinctl: job " << job << " has ended" << Qt::endl;
        exitCode = ExitFalse;
        return std::nullopt;
    }
    return described->value(QStringLiteral("id")).toInt();
}

bool hasEnded(const QVariantMap &job)
{
    return job.value(QStringLiteral("ended")).toBool();
}

/** How an ended job ended, and the exit code of `wait` for it. */
QString howItEnded(const QVariantMap &job, int *exitCode = nullptr)
{
    const QString result = job.value(QStringLiteral("exitCodeName")).toString();
    // Used for "jeCaller" and for any result not listed below, so an unknown one ends `wait` with
    // 4.
    int code = ExitStoppedByOperator;
    QString text = QStringLiteral("stopped");
    if (result == QLatin1String("jeReceiver")) {
        code = ExitOk;
        text = QStringLiteral("stopped by the callee");
    } else if (result == QLatin1String("jeCaller")) {
        text = QStringLiteral("stopped by the operator");
    } else if (result == QLatin1String("jeTimeout")) {
        code = ExitJobTimedOut;
        text = QStringLiteral("timed out: its end time passed");
    }
    if (exitCode)
        *exitCode = code;
    // Reads, for example, "ended jeReceiver: stopped by the callee": the name first for scripts,
    // then the words for people.
    return QStringLiteral("ended %1: %2").arg(result, text);
}

/** A text on one line of tab-separated output. */
QString field(QString text)
{
    // A tab or a line break inside a comment would add a column or a row; as blanks they keep one
    // job to one line.
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    return text;
}

// Pages of this size: one read never holds the program up for long.
constexpr uint ListPageSize = 500;

// Each page returns the place where the next one starts, and an empty one ends the list. A limit
// of 1200 is read as pages of 500, 500 and 200.
int listJobs(const QString &folder, bool header, const QString &startAfter, std::optional<uint> limit)
{
    if (header)
        out() << "ID\tFOLDER\tSTATUS\tRESULT\tCALLS\tNEXT CALL\tREFERENCE\tCOMMENT\n";
    QString after = startAfter;
    // Without a limit the count starts at the largest value, so in practice the empty place ends
    // the loop.
    uint left = limit.value_or(UINT_MAX);
    while (left > 0) {
        const uint size = qMin(left, ListPageSize);
        const Reply reply = call(AutomationNames::JobsInterface, QStringLiteral("ListJobsPage"), {folder, after, size});
        // The method has two out arguments, the jobs and the place to go on from. Without the
        // second the listing could not be continued.
        if (!reply || reply.more.size() != 1)
            return ExitService;
        const QList<QVariantMap> jobs = qdbus_cast<QList<QVariantMap>>(*reply.value);
        for (const QVariantMap &job : jobs) {
            const auto text = [&job](const char *key) { return field(job.value(QLatin1String(key)).toString()); };
            out() << text("id") << '\t' << text("folder") << '\t' << text("statusName") << '\t' << text("exitCodeName")
                  << '\t' << text("callCount") << '\t' << text("nextTime") << '\t' << text("reference") << '\t'
                  << text("comment") << '\n';
        }
        // Each page is passed on as it comes, so rows already read are not lost to the reader if a
        // later page fails.
        out().flush();
        after = reply.more.constFirst().toString();
        // The count is unsigned: taking away more than is left would wrap round to a huge number,
        // hence the minimum.
        left -= qMin(left, uint(jobs.size()));
        if (after.isEmpty())
            return ExitOk;
    }
    // Cut short by --limit: how to go on.
    err() << "quorlinctl: more jobs follow: list --after " << after << Qt::endl;
    // A list cut short by the limit is still a success. The hint goes to stderr, so that it does
    // not mix with the rows.
    return ExitOk;
}

int printLog(const QString &jobName)
{
    // describeJob() finds outbox and sent jobs alike, so the log of a finished job can be read
    // too.
    int exitCode = ExitOk;
    const auto job = describeJob(jobName, exitCode);
    if (!job)
        return exitCode;
    for (const QString &line : job->value(QStringLiteral("log")).toStringList())
        out() << field(line) << '\n';
    out().flush();
    return ExitOk;
}

int waitForJob(const QString &jobName, std::optional<qint64> timeoutSeconds)
{
    // A time-out of 0 has expired from the start: the job is looked at once, and unless it has
    // ended the result is 6.
    const QDeadlineTimer deadline = timeoutSeconds ? QDeadlineTimer(*timeoutSeconds * 1000) : QDeadlineTimer(QDeadlineTimer::Forever);
    int exitCode = ExitOk;
    auto job = describeJob(jobName, exitCode);
    if (!job)
        return exitCode;
    // Followed by its reference: its ID changes when it moves to the sent jobs.
    const QString reference = job->value(QStringLiteral("reference")).toString();
    while (!hasEnded(*job)) {
        // Tested after the job's state, so a job found ended counts as ended even when the time
        // has run out. `*timeoutSeconds` is there whenever this is true, since a deadline of
        // Forever does not expire.
        if (deadline.hasExpired()) {
            err() << "quorlinctl: job " << jobName << " has not ended within " << *timeoutSeconds << " s" << Qt::endl;
            return ExitWaitTimedOut;
        }
        QThread::msleep(ulong(qMin<qint64>(1000, qMax<qint64>(1, deadline.remainingTime()))));
        // A job without a reference can only be followed by the name it was given.
        job = describeJob(reference.isEmpty() ? jobName : reference, exitCode);
        if (!job)
            return exitCode;
    }
    // Replaces the ExitOk of the last successful look by the code for the job's ending.
    const QString text = howItEnded(*job, &exitCode);
    out() << text << Qt::endl;
    return exitCode;
}

// Three outcomes from two layers: no value means that the call failed and has been reported, a
// value is the service's own yes or no.
int boolResult(const std::optional<QVariant> &result)
{
    if (!result)
        return ExitService;
    return result->toBool() ? ExitOk : ExitFalse;
}

/** The HTTP receiver's token, unsealed from the settings of `dataDir` (empty: the usual folder) with this user's key. */
int printHttpToken(const QString &dataDir)
{
    const QString file = QDir(resolveDataDir(dataDir, QString())).filePath(Settings::FileName);
    IniStore store;
    QString problem;
    if (!store.open(file, &problem)) {
        err() << "quorlinctl: " << problem << Qt::endl;
        return ExitService;
    }
    const auto stored = store.rawValue(QStringLiteral("Main\\Config_HttpToken"));
    // Apart from the failures around it, so that a script can tell "no token made yet" (1) from a
    // file or key that cannot be used (3).
    if (!stored || stored->isEmpty()) {
        err() << "quorlinctl: " << file << " holds no HTTP token (the first run with an address makes one)" << Qt::endl;
        return ExitFalse;
    }
    PasswordVault vault;
    QString why;
    // The stored text is still sealed; without the right key file there is no token, and `why`
    // gives the reason.
    const auto token = vault.unprotect(*stored, &why);
    if (!token) {
        err() << "quorlinctl: the HTTP token of " << file << " cannot be unsealed with the key file " << vault.keyFilePath()
              << ": " << why << Qt::endl;
        return ExitService;
    }
    // The token is all that goes to stdout, so a script can take the output as it is.
    out() << *token << Qt::endl;
    return ExitOk;
}

// Too many arguments are refused like too few: a comment of several words left without quotes
// gives a usage error instead of being cut to its first word.
void requireArgs(const QStringList &args, qsizetype count, const char *usage)
{
    if (args.size() != count)
        throw UsageError{QStringLiteral("usage: quorlinctl %1").arg(QLatin1String(usage))};
}

// Works in a fixed order: parse, show the help, check that the options suit the command, then
// carry it out. Usage errors leave as exceptions; every other result is returned as the exit code.
int run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(Description));
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(help);
    const JobOptions jobOptions;
    parser.addOptions(jobOptions.all());
    const QCommandLineOption folderOption(QStringLiteral("folder"), QStringLiteral("list: outbox, sent or queue (both of the first two when left out)."),
                                          QStringLiteral("folder"));
    const QCommandLineOption timeoutOption(QStringLiteral("timeout"), QStringLiteral("wait: give up after this many seconds (exit code 6)."),
                                           QStringLiteral("seconds"));
    const QCommandLineOption noHeaderOption(QStringLiteral("no-header"), QStringLiteral("list: leave out the header line (for scripts)."));
    const QCommandLineOption dataDirOption(QStringLiteral("data-dir"), QStringLiteral("http-token: the program's data folder."),
                                           QStringLiteral("folder"));
    const QCommandLineOption afterOption(QStringLiteral("after"), QStringLiteral("list: start after this job (its reference or ID)."), QStringLiteral("job"));
    const QCommandLineOption limitOption(QStringLiteral("limit"), QStringLiteral("list: list at most this many jobs."), QStringLiteral("n"));
    parser.addOption(folderOption);
    parser.addOption(noHeaderOption);
    parser.addOption(afterOption);
    parser.addOption(limitOption);
    parser.addOption(timeoutOption);
    parser.addOption(dataDirOption);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("add, edit, stop, stop-by-comment, status, add-message, list, log, wait or http-token."));
    parser.addPositionalArgument(QStringLiteral("arguments"), QStringLiteral("The command's arguments."), QStringLiteral("[arguments...]"));

    // parse() only reports an error, where process() would print it and end the program with its
    // own code instead of ExitUsage. For the same reason the help option is declared and handled
    // here.
    if (!parser.parse(arguments))
        throw UsageError{parser.errorText()};
    if (parser.isSet(help)) {
        out() << parser.helpText();
        return ExitOk;
    }
    QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        throw UsageError{QStringLiteral("no command given")};
    // Taken off the list, so that what remains is the command's own arguments.
    const QString command = args.takeFirst();

    // The parser knows one set of options for all commands and accepts any of them anywhere.
    // Without these checks a misplaced option would be ignored without a word.
    const bool isJobCommand = command == QLatin1String("add") || command == QLatin1String("edit");
    if (!isJobCommand)
        for (const QCommandLineOption &o : jobOptions.all())
            if (parser.isSet(o))
                throw UsageError{QStringLiteral("--%1 belongs to add and edit only").arg(o.names().constFirst())};
    if (parser.isSet(folderOption) && command != QLatin1String("list"))
        throw UsageError{QStringLiteral("--folder belongs to list only")};
    if ((parser.isSet(afterOption) || parser.isSet(limitOption)) && command != QLatin1String("list"))
        throw UsageError{QStringLiteral("--after and --limit belong to list only")};
    if (parser.isSet(noHeaderOption) && command != QLatin1String("list"))
        throw UsageError{QStringLiteral("--no-header belongs to list only")};
    if (parser.isSet(timeoutOption) && command != QLatin1String("wait"))
        throw UsageError{QStringLiteral("--timeout belongs to wait only")};
    if (parser.isSet(dataDirOption) && command != QLatin1String("http-token"))
        throw UsageError{QStringLiteral("--data-dir belongs to http-token only")};
    if (command == QLatin1String("http-token")) {
        requireArgs(args, 0, "http-token [--data-dir DIR]");
        return printHttpToken(parser.value(dataDirOption));
    }

    if (command == QLatin1String("add")) {
        requireArgs(args, 0, "add --numbers LIST [job options]");
        // The arguments are built before the call, so a bad option is reported without anything
        // being sent.
        const auto id = callMethod(QStringLiteral("AddJobItem"), jobArguments(parser, jobOptions));
        if (!id)
            return ExitService;
        out() << id->toInt() << Qt::endl;
        return ExitOk;
    }
    if (command == QLatin1String("edit")) {
        requireArgs(args, 1, "edit JOB --numbers LIST [job options]");
        // Built before the job is looked up, so that a usage error shows first and needs no bus.
        const QVariantList options = jobArguments(parser, jobOptions);
        int exitCode = ExitOk;
        const auto id = outboxId(args.at(0), exitCode);
        if (!id)
            return exitCode;
        // EditJobItem takes the ID in front of the same eleven arguments that AddJobItem takes.
        const QVariantList callArgs = QVariantList{*id} + options;
        return boolResult(callMethod(QStringLiteral("EditJobItem"), callArgs));
    }
    if (command == QLatin1String("stop")) {
        requireArgs(args, 1, "stop JOB");
        int exitCode = ExitOk;
        const auto id = outboxId(args.at(0), exitCode);
        if (!id)
            return exitCode;
        return boolResult(callMethod(QStringLiteral("StopJobItem"), {*id}));
    }
    if (command == QLatin1String("stop-by-comment")) {
        requireArgs(args, 1, "stop-by-comment COMMENT");
        return boolResult(callMethod(QStringLiteral("StopJobItemByComment"), {args.at(0)}));
    }
    if (command == QLatin1String("status")) {
        requireArgs(args, 1, "status JOB");
        bool numeric = false;
        const int32_t id = args.at(0).toInt(&numeric);
        // A number is first asked for in the outbox, where the short GetStatus is enough. A
        // negative answer is no error but leads on to the sent jobs below.
        if (numeric) {
            const auto status = callMethod(QStringLiteral("GetStatus"), {id});
            if (!status)
                return ExitService;
            const int value = status->toInt();
            if (value >= 0) {
                out() << value << ' ' << statusName(value) << Qt::endl;
                return ExitOk;
            }
        }
        // Not in the outbox: a job that has finished (and moved to the sent jobs),
        // or one named by its reference.
        int exitCode = ExitOk;
        // For a number a missing job is a normal answer, so nothing is said on stderr and the line
        // below is printed; for a reference describeJob() reports it.
        const auto job = describeJob(args.at(0), exitCode, numeric);
        if (!job) {
            // Prints "-1 notfound" with exit code 1, so a script that reads the line always gets a
            // number and a name.
            if (exitCode == ExitFalse && numeric)
                out() << -1 << ' ' << statusName(-1) << Qt::endl;
            return exitCode;
        }
        const int value = job->value(QStringLiteral("status")).toInt();
        out() << value << ' ' << statusName(value);
        // Adds the ending on the same line, as in "2 stop ended jeTimeout: timed out: its end time
        // passed".
        if (job->value(QStringLiteral("folder")).toString() == QLatin1String("sent"))
            out() << ' ' << howItEnded(*job);
        out() << Qt::endl;
        return ExitOk;
    }
    if (command == QLatin1String("list")) {
        requireArgs(args, 0, "list [--folder outbox|sent|queue] [--after JOB] [--limit N] [--no-header]");
        std::optional<uint> limit;
        if (parser.isSet(limitOption)) {
            const uint32_t n = parseUnsigned(parser.value(limitOption), QStringLiteral("--limit"));
            // With 0 the loop in listJobs() would read no page at all and still say that more jobs
            // follow.
            if (n < 1)
                throw UsageError{QStringLiteral("--limit must be at least 1")};
            limit = n;
        }
        return listJobs(parser.value(folderOption), !parser.isSet(noHeaderOption), parser.value(afterOption), limit);
    }
    if (command == QLatin1String("log")) {
        requireArgs(args, 1, "log JOB");
        return printLog(args.at(0));
    }
    if (command == QLatin1String("wait")) {
        requireArgs(args, 1, "wait JOB [--timeout S]");
        // Held in 64 bits: the largest value accepted, 4294967295 seconds, is later multiplied by
        // 1000 and would not fit into 32.
        std::optional<qint64> timeout;
        if (parser.isSet(timeoutOption))
            timeout = parseUnsigned(parser.value(timeoutOption), QStringLiteral("--timeout"));
        return waitForJob(args.at(0), timeout);
    }
    if (command == QLatin1String("add-message")) {
        requireArgs(args, 2, "add-message ID TEXT");
        // Takes an ID only; a reference is refused as a usage error before the bus is used.
        const int32_t id = parseId(args.at(0));
        // The object fails on an unknown ID like on any error; ask first so a script can tell them apart.
        const auto status = callMethod(QStringLiteral("GetStatus"), {id});
        if (!status)
            return ExitService;
        if (status->toInt() < 0) {
            err() << "quorlinctl: no job with ID " << id << Qt::endl;
            return ExitFalse;
        }
        const auto result = callMethod(QStringLiteral("AddSpeechMessage"), {id, args.at(1)});
        if (!result)
            return ExitService;
        out() << result->toInt() << Qt::endl;
        return ExitOk;
    }
    // Reached when no command matched, after the option checks, so a misplaced option is named
    // before an unknown command.
    throw UsageError{QStringLiteral("unknown command: %1").arg(command)};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorlinctl"));
    // Lets QtDBus unpack the list of maps that ListJobsPage returns. It has to be done before the
    // first page is read.
    qDBusRegisterMetaType<QList<QVariantMap>>();
    try {
        return run(QCoreApplication::arguments());
    } catch (const UsageError &e) {
        // Goes to stderr, so a script that captures stdout does not take the message for a result.
        err() << "quorlinctl: " << e.text << Qt::endl << "Try 'quorlinctl --help'." << Qt::endl;
        return ExitUsage;
    }
}
