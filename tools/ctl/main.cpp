// quorlinctl: drives a running Quorlin (or starts it by bus activation) from
// shell scripts and monitoring hooks.

#include "automationnames.h"
#include "datetime.h"
#include "job.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDateTime>
#include <QTextStream>
#include <algorithm>
#include <optional>

namespace {

// Exit codes a script can test.
enum ExitCode { ExitOk = 0, ExitFalse = 1, ExitUsage = 2, ExitService = 3 };

const char *const Description =
    "Adds, edits and stops call jobs of Quorlin and reads their status over D-Bus.\n"
    "Starts Quorlin by bus activation when it is registered and not running.\n"
    "\n"
    "Commands:\n"
    "  add --numbers LIST [job options]       add a job; prints its ID\n"
    "  edit ID --numbers LIST [job options]   set every field of job ID\n"
    "  stop ID                                stop job ID\n"
    "  stop-by-comment COMMENT                stop the first job with this comment\n"
    "  status ID                              print the status as number and name\n"
    "  add-message ID TEXT                    append a line to the job's message\n"
    "\n"
    "Job options left out take these values: start now, end 12 hours after start,\n"
    "interval 60 minutes, answer time-out 30 s, status start, no opening calls,\n"
    "no message, no notice mail, comment the start's date-time text.\n"
    "\n"
    "Exit codes: 0 success (true), 1 false result (no such job, already stopped),\n"
    "2 usage error, 3 D-Bus or service error.";

struct UsageError
{
    QString text;
};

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

int32_t parseId(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        throw UsageError{QStringLiteral("not a job ID: %1").arg(text)};
    return value;
}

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
    if (iso.size() > 10 && iso.at(10) == u' ')
        iso[10] = u'T';
    const QDateTime dt = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!dt.isValid())
        throw UsageError{QStringLiteral("%1 must be an ISO 8601 date-time such as 2026-05-01T09:30: %2").arg(what, text)};
    return dt.toLocalTime();
}

int32_t parseStatus(const QString &text)
{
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

QString statusName(int32_t status)
{
    switch (status) {
    case jsStart: return QStringLiteral("start");
    case jsPause: return QStringLiteral("pause");
    case jsStop: return QStringLiteral("stop");
    default: return QStringLiteral("notfound");
    }
}

struct JobOptions
{
    QCommandLineOption comment{QStringLiteral("comment"), QStringLiteral("The job's comment (its name)."), QStringLiteral("text")};
    QCommandLineOption start{QStringLiteral("start"), QStringLiteral("Not called before this local time (ISO 8601)."), QStringLiteral("datetime")};
    QCommandLineOption end{QStringLiteral("end"), QStringLiteral("Finished once this local time has passed (ISO 8601)."), QStringLiteral("datetime")};
    QCommandLineOption interval{QStringLiteral("interval"), QStringLiteral("Minutes between calls."), QStringLiteral("minutes")};
    QCommandLineOption answerTimeout{QStringLiteral("answer-timeout"), QStringLiteral("Seconds the callee has to acknowledge."), QStringLiteral("seconds")};
    QCommandLineOption status{QStringLiteral("status"), QStringLiteral("start, pause or stop."), QStringLiteral("status")};
    QCommandLineOption numbers{QStringLiteral("numbers"), QStringLiteral("Numbers to call, separated by commas or blanks."), QStringLiteral("list")};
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
    const QStringList numbers = fromCommaText(p.value(o.numbers));
    if (std::none_of(numbers.cbegin(), numbers.cend(), [](const QString &n) { return !n.trimmed().isEmpty(); }))
        throw UsageError{QStringLiteral("--numbers needs at least one number")};
    const QDateTime start = p.isSet(o.start) ? parseDateTime(p.value(o.start), QStringLiteral("--start"))
                                             : QDateTime::currentDateTime();
    const QDateTime end = p.isSet(o.end) ? parseDateTime(p.value(o.end), QStringLiteral("--end")) : start.addSecs(12 * 3600);
    const TDateTime startTime = toTDateTime(start);
    return {
        p.isSet(o.comment) ? p.value(o.comment) : DateTimeText(startTime),
        startTime,
        parseUnsigned(p.isSet(o.interval) ? p.value(o.interval) : QStringLiteral("60"), QStringLiteral("--interval")),
        parseUnsigned(p.isSet(o.answerTimeout) ? p.value(o.answerTimeout) : QStringLiteral("30"), QStringLiteral("--answer-timeout")),
        toTDateTime(end),
        parseStatus(p.isSet(o.status) ? p.value(o.status) : QStringLiteral("start")),
        p.value(o.numbers),
        p.value(o.message),
        parseUnsigned(p.isSet(o.openingInterval) ? p.value(o.openingInterval) : QStringLiteral("0"), QStringLiteral("--opening-interval")),
        parseSigned(p.isSet(o.openingCount) ? p.value(o.openingCount) : QStringLiteral("0"), QStringLiteral("--opening-count")),
        p.value(o.mail),
    };
}

/** Calls a method of the automation object; nothing when the bus or the service failed (reported). */
std::optional<QVariant> callMethod(const QString &method, const QVariantList &args)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        err() << "quorlinctl: cannot connect to the session bus: " << bus.lastError().message() << Qt::endl;
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(AutomationNames::Service, AutomationNames::ObjectPath,
                                                       AutomationNames::Interface, method);
    call.setArguments(args);
    // Generous: a start by activation comes first when the program is not running.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 60000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        err() << "quorlinctl: " << method << ": " << reply.errorMessage() << " (" << reply.errorName() << ")" << Qt::endl;
        return std::nullopt;
    }
    if (reply.arguments().size() != 1) {
        err() << "quorlinctl: " << method << ": unexpected reply" << Qt::endl;
        return std::nullopt;
    }
    return reply.arguments().constFirst();
}

int boolResult(const std::optional<QVariant> &result)
{
    if (!result)
        return ExitService;
    return result->toBool() ? ExitOk : ExitFalse;
}

void requireArgs(const QStringList &args, qsizetype count, const char *usage)
{
    if (args.size() != count)
        throw UsageError{QStringLiteral("usage: quorlinctl %1").arg(QLatin1String(usage))};
}

int run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(Description));
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(help);
    const JobOptions jobOptions;
    parser.addOptions(jobOptions.all());
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("add, edit, stop, stop-by-comment, status or add-message."));
    parser.addPositionalArgument(QStringLiteral("arguments"), QStringLiteral("The command's arguments."), QStringLiteral("[arguments...]"));

    if (!parser.parse(arguments))
        throw UsageError{parser.errorText()};
    if (parser.isSet(help)) {
        out() << parser.helpText();
        return ExitOk;
    }
    QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        throw UsageError{QStringLiteral("no command given")};
    const QString command = args.takeFirst();

    const bool isJobCommand = command == QLatin1String("add") || command == QLatin1String("edit");
    if (!isJobCommand)
        for (const QCommandLineOption &o : jobOptions.all())
            if (parser.isSet(o))
                throw UsageError{QStringLiteral("--%1 belongs to add and edit only").arg(o.names().constFirst())};

    if (command == QLatin1String("add")) {
        requireArgs(args, 0, "add --numbers LIST [job options]");
        const auto id = callMethod(QStringLiteral("AddJobItem"), jobArguments(parser, jobOptions));
        if (!id)
            return ExitService;
        out() << id->toInt() << Qt::endl;
        return ExitOk;
    }
    if (command == QLatin1String("edit")) {
        requireArgs(args, 1, "edit ID --numbers LIST [job options]");
        const QVariantList callArgs = QVariantList{parseId(args.at(0))} + jobArguments(parser, jobOptions);
        return boolResult(callMethod(QStringLiteral("EditJobItem"), callArgs));
    }
    if (command == QLatin1String("stop")) {
        requireArgs(args, 1, "stop ID");
        return boolResult(callMethod(QStringLiteral("StopJobItem"), {parseId(args.at(0))}));
    }
    if (command == QLatin1String("stop-by-comment")) {
        requireArgs(args, 1, "stop-by-comment COMMENT");
        return boolResult(callMethod(QStringLiteral("StopJobItemByComment"), {args.at(0)}));
    }
    if (command == QLatin1String("status")) {
        requireArgs(args, 1, "status ID");
        const auto status = callMethod(QStringLiteral("GetStatus"), {parseId(args.at(0))});
        if (!status)
            return ExitService;
        const int value = status->toInt();
        out() << value << ' ' << statusName(value) << Qt::endl;
        return value < 0 ? ExitFalse : ExitOk;
    }
    if (command == QLatin1String("add-message")) {
        requireArgs(args, 2, "add-message ID TEXT");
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
    throw UsageError{QStringLiteral("unknown command: %1").arg(command)};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorlinctl"));
    try {
        return run(QCoreApplication::arguments());
    } catch (const UsageError &e) {
        err() << "quorlinctl: " << e.text << Qt::endl << "Try 'quorlinctl --help'." << Qt::endl;
        return ExitUsage;
    }
}
