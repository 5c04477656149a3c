/*
 * Turns a dialled number into the behaviour of a simulated callee. SimScript::parse resets the
 * script to its defaults, cuts the text after the prefix at semicolons and applies the items one
 * by one, so the order of items in a valid script does not matter. Rules that span several items
 * are checked after the loop, once all of them are known. The first fault ends the parse with a
 * reason in `error`; the script may be partly filled by then, so use it only when the result is
 * true.
 */
#include "simscript.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace {
// Longest time a script may name: one day.
constexpr double MaxSeconds = 86400.0;

// Writes `out` only on success, so a field keeps its default when its value is rejected.
bool parseSeconds(const QString &text, double &out)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value > MaxSeconds)
        return false;
    out = value;
    return true;
}

// An item as a reason quotes it: the reason goes into the job's log, so a
// control character is shown as an escape and a long item is cut short.
QString quoted(const QString &item)
{
    constexpr qsizetype MaxQuoted = 40;
    QString out;
    for (qsizetype i = 0; i < item.size(); ++i) {
        // The limit is tested on the output before each character, so 40 plain characters appear
        // whole and a 41st turns into dots. An escape adds four characters at once and may carry
        // the text slightly past the limit.
        if (out.size() >= MaxQuoted) {
            out += QStringLiteral("...");
            break;
        }
        const QChar c = item.at(i);
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}

// Accepts capital letters only; the caller converts to upper case first.
bool isKey(QChar c)
{
    return (c >= u'0' && c <= u'9') || c == u'*' || c == u'#' || (c >= u'A' && c <= u'D');
}
} // namespace

bool SimScript::parse(const QString &number, SimScript &script, QString &error)
{
    // Starting from the defaults keeps a reused object free of settings from an earlier number.
    script = SimScript();
    const QString trimmed = number.trimmed();
    if (trimmed.isEmpty()) {
        error = QStringLiteral("empty number");
        return false;
    }
    if (!trimmed.startsWith(QLatin1String(Prefix), Qt::CaseInsensitive))
        return true;

    QSet<QString> seen;
    int outcomes = 0; // answer, bare busy, refuse, noanswer: at most one
    // For example, "sim:busy=2;answer=3;keys=1@5,#@2" gives two busy attempts, then an answer
    // after 3 seconds, then # at 2 and 1 at 5 seconds. Empty items are skipped, so "sim:" alone
    // keeps the defaults.
    const QStringList items = trimmed.mid(int(qstrlen(Prefix))).split(u';');
    for (const QString &rawItem : items) {
        const QString item = rawItem.trimmed();
        if (item.isEmpty())
            continue;
        const qsizetype eq = item.indexOf(u'=');
        const QString name = (eq < 0 ? item : item.left(eq)).trimmed().toLower();
        // Tells "answer", which keeps the default time, from "answer=", whose empty value is
        // rejected.
        const bool hasValue = eq >= 0;
        const QString value = hasValue ? item.mid(eq + 1).trimmed() : QString();
        // Names are compared in lower case and without their values, so "Busy;busy=2" counts as a
        // repeat.
        if (seen.contains(name)) {
            error = QStringLiteral("'%1' is given twice").arg(quoted(name));
            return false;
        }
        seen.insert(name);
        const auto badValue = [&](const QString &expected) {
            error = QStringLiteral("'%1': %2 expected").arg(quoted(item), expected);
            return false;
        };

        if (name == u"answer") {
            ++outcomes;
            script.outcome = Outcome::Answer;
            if (hasValue && !parseSeconds(value, script.answerAfter))
                return badValue(QStringLiteral("seconds"));
        } else if (name == u"busy") {
            // With a value, busy is only a prelude to the outcome and is not counted as one, so
            // "busy=2;noanswer" is valid. Without a value it is the outcome itself.
            if (hasValue) {
                bool ok = false;
                script.busyAttempts = value.toInt(&ok);
                if (!ok || script.busyAttempts < 1 || script.busyAttempts > 99)
                    return badValue(QStringLiteral("a number of attempts from 1 to 99"));
            } else {
                ++outcomes;
                script.outcome = Outcome::Busy;
                script.busyAttempts = -1;
            }
        } else if (name == u"refuse") {
            if (hasValue)
                return badValue(QStringLiteral("no value"));
            ++outcomes;
            script.outcome = Outcome::Refuse;
        } else if (name == u"noanswer") {
            ++outcomes;
            script.outcome = Outcome::NoAnswer;
            if (hasValue && !parseSeconds(value, script.ringSeconds))
                return badValue(QStringLiteral("seconds"));
        } else if (name == u"hangup") {
            // Zero is a valid time and means a hang-up right at the answer; only the negative
            // default means never.
            if (!hasValue || !parseSeconds(value, script.hangupAfter))
                return badValue(QStringLiteral("seconds"));
        } else if (name == u"keys") {
            if (value.isEmpty())
                return badValue(QStringLiteral("key@seconds"));
            for (const QString &rawKey : value.split(u',')) {
                const QString keyItem = rawKey.trimmed();
                const qsizetype at = keyItem.indexOf(u'@');
                SimKey key;
                // The '@' must be the second character. Testing that first also keeps at(0) from
                // being read on an empty item, where indexOf gives -1.
                if (at != 1 || !isKey(keyItem.at(0).toUpper()) || !parseSeconds(keyItem.mid(2), key.at))
                    return badValue(QStringLiteral("key@seconds with a key of 0-9, *, #, A-D"));
                key.key = keyItem.at(0).toUpper();
                script.keys.append(key);
            }
            // A stable sort keeps keys with equal times in the order they were written.
            std::stable_sort(script.keys.begin(), script.keys.end(),
                             [](const SimKey &a, const SimKey &b) { return a.at < b.at; });
        } else {
            error = QStringLiteral("unknown item '%1'").arg(quoted(item));
            return false;
        }
    }
    if (outcomes > 1) {
        error = QStringLiteral("more than one of answer, busy, refuse, noanswer");
        return false;
    }
    // This waits until the loop is over because keys may come before the outcome in the text.
    // "busy=2;keys=1@3" passes, since its outcome is still Answer.
    if (script.outcome != Outcome::Answer && (!script.keys.isEmpty() || script.hangupAfter >= 0)) {
        error = QStringLiteral("keys and hangup need a callee that answers");
        return false;
    }
    return true;
}
