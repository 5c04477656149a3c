/*
 * Parses one fuzz text as a number for the simulated line and checks what comes out. A refusal has
 * to carry a short reason without control characters. An accepted script has to keep its times,
 * attempts and keys in range and consistent with its outcome, and a text without the script prefix
 * must give the default script.
 */
#include "entries.h"
#include "fuzzinput.h"

#include "simscript.h"

namespace {

// The reason of a refused number goes into the job's log: one short line.
constexpr qsizetype MaxReasonLength = 200;

// A NaN fails both comparisons and so counts as invalid.
bool validSeconds(double s)
{
    return s >= 0 && s <= 86400;
}

bool isKey(QChar c)
{
    return QStringLiteral("0123456789*#ABCD").contains(c);
}

} // namespace

namespace FuzzEntry {

QString simScript(QByteArrayView data)
{
    const QString number = fuzzText(data);
    SimScript script;
    QString error;
    if (!SimScript::parse(number, script, error)) {
        if (error.isEmpty())
            return QStringLiteral("refused without a reason");
        if (error.size() > MaxReasonLength)
            return QStringLiteral("a reason of %1 characters").arg(error.size());
        for (QChar c : error)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                return QStringLiteral("a reason with the control character %1").arg(c.unicode());
        return {};
    }
    using Outcome = SimScript::Outcome;
    if (!validSeconds(script.answerAfter) || !validSeconds(script.ringSeconds))
        return QStringLiteral("answer or ring time outside 0 to 86400 s");
    // Exactly -1 means that no hang-up was asked for; other negative values are reported.
    if (script.hangupAfter != -1.0 && !validSeconds(script.hangupAfter))
        return QStringLiteral("hang-up time outside 0 to 86400 s");
    if (!(script.busyAttempts == -1 || (script.busyAttempts >= 0 && script.busyAttempts <= 99)))
        return QStringLiteral("busy attempts %1").arg(script.busyAttempts);
    // Here -1 and the outcome Busy imply each other. A count from 0 to 99 therefore has to come
    // with some other outcome.
    if ((script.busyAttempts == -1) != (script.outcome == Outcome::Busy))
        return QStringLiteral("busy on every attempt without being the outcome, or the other way round");
    if (script.outcome != Outcome::Answer && (!script.keys.isEmpty() || script.hangupAfter >= 0))
        return QStringLiteral("keys or a hang-up for a callee that does not answer");
    for (qsizetype i = 0; i < script.keys.size(); ++i) {
        if (!isKey(script.keys[i].key) || !validSeconds(script.keys[i].at))
            return QStringLiteral("key %1 at %2 s").arg(script.keys[i].key).arg(script.keys[i].at);
        // Two keys at the same time are accepted; only a step back in time is reported.
        if (i > 0 && script.keys[i].at < script.keys[i - 1].at)
            return QStringLiteral("keys out of time order");
    }
    // A default-constructed script is the yardstick, so a changed default needs no change here.
    // Blanks in front of the prefix and its letter case do not matter.
    const SimScript plain;
    const bool isPlain = script.outcome == plain.outcome && script.answerAfter == plain.answerAfter
        && script.busyAttempts == plain.busyAttempts && script.ringSeconds == plain.ringSeconds
        && script.keys.isEmpty() && script.hangupAfter == plain.hangupAfter;
    if (!number.trimmed().startsWith(QLatin1String(SimScript::Prefix), Qt::CaseInsensitive) && !isPlain)
        return QStringLiteral("a plain number with a script");
    return {};
}

} // namespace FuzzEntry
