/*
 * Turns two job lists into JSON text and back. Writing appends bytes by hand through JsonOut,
 * which fixes the field order and keeps unpaired surrogates as escapes; reading lets QJsonDocument
 * parse the text, then checks the type of a value before storing it in a job. Both directions take
 * the list names from ListNames, and item() and fillItem() have to agree on the field names. A
 * rejected value raises JobJsonError with its path, such as SentJobs[2].Status, and jobs added up
 * to that point stay in the caller's lists.
 */
#include "jobjson.h"

#include "job.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace {

// The order matters: index 0 goes with the outbox and 1 with the sent list, both in jobsToJson()
// and in the lists array of jobsFromJson().
const char *const ListNames[2] = {"OutboxJobs", "SentJobs"};

// ---- output ----------------------------------------------------------------

class JsonOut
{
public:
    QByteArray out;

    // Walks the UTF-16 units and appends UTF-8, escaping quotes, backslashes, control characters
    // and unpaired surrogates.
    void string(const QString &s)
    {
        out += '"';
        const char16_t *u = reinterpret_cast<const char16_t *>(s.utf16());
        const qsizetype n = s.size();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = u[i];
            if (c == u'"' || c == u'\\') {
                out += '\\';
                out += char(c);
            } else if (c < 0x20) {
                escape(c);
            } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
                // Both halves must be converted together, since neither is a character alone: D83D
                // DE00 becomes the four bytes F0 9F 98 80. The extra increment then skips the low
                // half.
                out += QString(reinterpret_cast<const QChar *>(u + i), 2).toUtf8();
                ++i;
            } else if (QChar::isSurrogate(c)) {
                escape(c); // a byte that CP932 does not decode: kept, not replaced
            } else {
                out += QString(QChar(c)).toUtf8();
            }
        }
        out += '"';
    }

    void string(const AnsiString &s) { string(s.toString()); }

    void escape(char16_t c)
    {
        switch (c) {
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        default: out += "\\u" + QByteArray::number(c, 16).rightJustified(4, '0');
        }
    }

    // Writes the fewest digits that still read back as the same double, for example 46113.375.
    // JSON has no literal for infinity or NaN, so those become null.
    void number(double d)
    {
        if (!std::isfinite(d))
            out += "null";
        else
            out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
    }

    void strings(const AnsiStringList &lines)
    {
        out += '[';
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i)
                out += ", ";
            string(lines.at(i));
        }
        out += ']';
    }

    // Writes the separator before the key, so a value never needs to know whether another follows.
    // With first set it opens the job's object instead of adding a comma. The name is not escaped
    // and must be plain text.
    void key(const char *name, bool first = false)
    {
        out += first ? "\n    {" : ",\n      ";
        if (first)
            out += "\n      ";
        out += '"';
        out += name;
        out += "\": ";
    }

    // The first key opens the brace and the last line closes it, so a new field belongs between
    // them. It also needs a branch in fillItem(), which rejects names it does not know.
    void item(const TJobItem &it, int index)
    {
        key("ID", true);
        out += QByteArray::number(it.ID());
        key("Index");
        out += QByteArray::number(index);
        key("Comment");
        string(it.Comment);
        key("NumberList");
        strings(it.NumberList);
        key("StartTime");
        number(it.StartTime);
        key("EndTime");
        number(it.EndTime);
        key("CallInterval");
        out += QByteArray::number(it.CallInterval);
        key("OffHookTimeOut");
        out += QByteArray::number(it.OffHookTimeOut);
        key("NextTime");
        number(it.NextTime);
        key("CurrentNumberIndex");
        out += QByteArray::number(it.CurrentNumberIndex);
        key("CallCount");
        out += QByteArray::number(it.CallCount);
        key("Status");
        // Status and exit code are written as identifiers, which fillItem() turns back with
        // parseJobStatus() and parseJobExitCode().
        string(JobStatusIdent(it.Status));
        key("ExitCode");
        string(JobExitCodeIdent(it.ExitCode));
        key("Log");
        strings(it.Log);
        key("SpeechMessage");
        string(it.SpeechMessage);
        key("SpecializeOpenning");
        out += it.SpecializeOpenning ? "true" : "false";
        key("OpenningInterval");
        out += QByteArray::number(it.OpenningInterval);
        key("OpenningCount");
        out += QByteArray::number(it.OpenningCount);
        key("EnableEndingNotice");
        out += it.EnableEndingNotice ? "true" : "false";
        key("EndingMailAddress");
        string(it.EndingMailAddress);
        out += "\n    }";
    }

    // The first list also opens the top-level object and later ones start with a comma; the
    // closing brace is left to jobsToJson().
    void list(const char *name, const TJob &job, bool first)
    {
        out += first ? "{\n  \"" : ",\n  \"";
        out += name;
        out += "\": [";
        int index = 0;
        for (const TJobItem *it : job) {
            if (index)
                out += ',';
            item(*it, index++);
        }
        // By now index is the number of jobs written, so an empty list stays on one line as [].
        out += index ? "\n  ]" : "]";
    }
};

// ---- input -----------------------------------------------------------------

[[noreturn]] void bad(const QString &where, const char *what)
{
    // The message is stored as UTF-8, and whoever prints what() has to decode it as such.
    throw JobJsonError((where + QStringLiteral(": ") + QLatin1String(what)).toStdString());
}

// The type is tested first because toString() returns an empty string for other types, which would
// hide the mistake.
QString textOf(const QJsonValue &v, const QString &where)
{
    if (!v.isString())
        bad(where, "expected a string");
    return v.toString();
}

// 3.0 passes as 3, while 3.5 and 2147483648 are refused. The range test has to come before the
// cast, because converting an out-of-range double to int32_t is undefined.
int32_t integerOf(const QJsonValue &v, const QString &where)
{
    const double d = v.toDouble();
    if (!v.isDouble() || d != std::trunc(d) || d < std::numeric_limits<int32_t>::min()
        || d > std::numeric_limits<int32_t>::max())
        bad(where, "expected a 32-bit integer");
    return int32_t(d);
}

// Takes fractions, unlike integerOf(), as they hold the time of day: 46113.375 is 2026-04-01
// 09:00.
double dateOf(const QJsonValue &v, const QString &where)
{
    if (!v.isDouble())
        bad(where, "expected a number (days since 1899-12-30)");
    return v.toDouble();
}

bool booleanOf(const QJsonValue &v, const QString &where)
{
    if (!v.isBool())
        bad(where, "expected true or false");
    return v.toBool();
}

// Each element is checked with its own index in the path, so a number in third place is reported
// as OutboxJobs[0].NumberList[2]. An empty array gives an empty list.
QStringList stringsOf(const QJsonValue &v, const QString &where)
{
    if (!v.isArray())
        bad(where, "expected an array of strings");
    QStringList lines;
    const QJsonArray a = v.toArray();
    for (qsizetype i = 0; i < a.size(); ++i)
        lines.append(textOf(a.at(i), where + QStringLiteral("[%1]").arg(i)));
    return lines;
}

// Loops over the keys present in the object rather than over the expected fields, so a missing
// field leaves the item's value untouched and a misspelled one ends in the error branch.
void fillItem(TJobItem &it, const QJsonObject &o, const QString &where)
{
    for (auto f = o.begin(); f != o.end(); ++f) {
        const QString k = f.key();
        const QJsonValue v = f.value();
        const QString at = where + u'.' + k;
        // The result is dropped, but the call still rejects a value that is not an integer.
        if (k == u"ID" || k == u"Index")
            integerOf(v, at); // position and number come from the list
        else if (k == u"Comment")
            it.Comment = textOf(v, at);
        else if (k == u"NumberList")
            it.NumberList = stringsOf(v, at);
        else if (k == u"StartTime")
            it.StartTime = dateOf(v, at);
        else if (k == u"EndTime")
            it.EndTime = dateOf(v, at);
        else if (k == u"CallInterval")
            it.CallInterval = integerOf(v, at);
        else if (k == u"OffHookTimeOut")
            it.OffHookTimeOut = integerOf(v, at);
        else if (k == u"NextTime")
            it.NextTime = dateOf(v, at);
        else if (k == u"CurrentNumberIndex")
            it.CurrentNumberIndex = integerOf(v, at);
        else if (k == u"CallCount")
            it.CallCount = integerOf(v, at);
        else if (k == u"Status") {
            // A value that is no string fails in textOf(); a string that names no status fails
            // here, with the accepted names in the message.
            if (!parseJobStatus(textOf(v, at), it.Status))
                bad(at, "expected jsStart, jsPause or jsStop");
        } else if (k == u"ExitCode") {
            if (!parseJobExitCode(textOf(v, at), it.ExitCode))
                bad(at, "expected jeNone, jeReceiver, jeCaller or jeTimeout");
        } else if (k == u"Log")
            it.Log = stringsOf(v, at);
        else if (k == u"SpeechMessage")
            it.SpeechMessage = textOf(v, at);
        else if (k == u"SpecializeOpenning")
            it.SpecializeOpenning = booleanOf(v, at);
        else if (k == u"OpenningInterval")
            it.OpenningInterval = integerOf(v, at);
        else if (k == u"OpenningCount")
            it.OpenningCount = integerOf(v, at);
        else if (k == u"EnableEndingNotice")
            it.EnableEndingNotice = booleanOf(v, at);
        else if (k == u"EndingMailAddress")
            it.EndingMailAddress = textOf(v, at);
        else
            bad(at, "unknown field");
    }
}

} // namespace

QByteArray jobsToJson(const TJob &outbox, const TJob &sent)
{
    JsonOut j;
    j.list(ListNames[0], outbox, true);
    j.list(ListNames[1], sent, false);
    j.out += "\n}\n";
    return j.out;
}

void jobsFromJson(const QByteArray &json, TJob &outbox, TJob &sent)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError)
        throw JobJsonError(QStringLiteral("invalid JSON at offset %1: %2").arg(err.offset).arg(err.errorString()).toStdString());
    if (!doc.isObject())
        throw JobJsonError("the top level must be an object");
    const QJsonObject top = doc.object();
    // Checked before any job is created, so a misspelled list name leaves both lists unchanged.
    for (auto k = top.begin(); k != top.end(); ++k)
        if (k.key() != QLatin1String(ListNames[0]) && k.key() != QLatin1String(ListNames[1]))
            bad(k.key(), "unknown field");
    TJob *lists[2] = {&outbox, &sent};
    for (int l = 0; l < 2; ++l) {
        const QString name = QLatin1String(ListNames[l]);
        const QJsonValue v = top.value(name);
        // A list that is left out is accepted and adds no jobs. An explicit null is not undefined
        // and fails the array test below.
        if (v.isUndefined())
            continue;
        if (!v.isArray())
            bad(name, "expected an array of job objects");
        const QJsonArray items = v.toArray();
        for (qsizetype i = 0; i < items.size(); ++i) {
            const QString where = name + QStringLiteral("[%1]").arg(i);
            if (!items.at(i).isObject())
                bad(where, "expected an object");
            // The job is created in its list first and filled in place, which is why one with a
            // bad field remains there after the throw.
            fillItem(*lists[l]->NewItem(), items.at(i).toObject(), where);
        }
    }
}
