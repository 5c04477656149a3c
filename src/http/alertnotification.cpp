/*
 * Reads an Alertmanager notification from JSON and makes the texts for a call from it. parse()
 * checks the fields through text() and labels(), and whatever does not fit ends in refuse(), which
 * throws, so a caller gets either a whole notification or a QuorlinError. comment() then gives a
 * short label line, and speech() turns the firing alerts of a list into lines to be read out,
 * without repeats and within limits.
 */
#include "alertnotification.h"

#include "error.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Spoken when a group holds more alerts than are read out.
const char *const TextMoreAlerts = QT_TRANSLATE_NOOP("AlertNotification", "ほか%1件のアラートがあります。");

// The texts of this file, translated where they are shown.
struct Texts
{
    // The context has to be the same as in QT_TRANSLATE_NOOP above, or the translation of the
    // marked text is not found.
    Q_DECLARE_TR_FUNCTIONS(AlertNotification)
};


constexpr int MaxSpokenAlerts = 10;
constexpr qsizetype MaxCommentLength = 200;
// Some minutes of speech: a callee acknowledges long before the end of it.
constexpr qsizetype MaxSpeechLength = 4000;

[[noreturn]] void refuse(const QString &why)
{
    throw QuorlinError(QStringLiteral("not an Alertmanager notification: ") + why);
}

// A missing field and a JSON null are treated alike: refused if required, otherwise empty. A value
// of another type is refused even for an optional field, and an empty string passes.
QString text(const QJsonObject &o, const char *name, bool required)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isUndefined() || v.isNull()) {
        if (required)
            refuse(QStringLiteral("'%1' is missing").arg(QLatin1String(name)));
        return {};
    }
    if (!v.isString())
        refuse(QStringLiteral("'%1' is not a text").arg(QLatin1String(name)));
    return v.toString();
}

// The object may be missing or null, which gives no labels, but one value that is not a string
// refuses the whole notification.
AlertNotification::Labels labels(const QJsonObject &o, const char *name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isObject())
        refuse(QStringLiteral("'%1' is not an object").arg(QLatin1String(name)));
    AlertNotification::Labels out;
    const QJsonObject map = v.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!it.value().isString())
            refuse(QStringLiteral("the value of '%1' in '%2' is not a text").arg(it.key(), QLatin1String(name)));
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

QString joined(const AlertNotification::Labels &labels)
{
    QStringList parts;
    for (auto it = labels.begin(); it != labels.end(); ++it)
        parts << it.key() + u'=' + it.value();
    return parts.join(QStringLiteral(", "));
}

// The ellipsis counts towards the length: a text of 250 characters cut to 200 keeps 199 and the
// ellipsis.
QString cut(const QString &text, qsizetype length)
{
    return text.size() <= length ? text : text.left(length - 1) + QChar(0x2026);
}

} // namespace

AlertNotification AlertNotification::parse(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        refuse(QStringLiteral("malformed JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
    if (!doc.isObject())
        refuse(QStringLiteral("the body is not a JSON object"));
    const QJsonObject o = doc.object();
    AlertNotification n;
    // The version has to be a JSON string; the number 4 is refused by text().
    n.version = text(o, "version", true);
    if (n.version != u"4" && n.version != u"1")
        refuse(QStringLiteral("payload version '%1' is not known (4 is)").arg(n.version));
    n.status = text(o, "status", true);
    if (n.status != u"firing" && n.status != u"resolved")
        refuse(QStringLiteral("status '%1' is neither 'firing' nor 'resolved'").arg(n.status));
    n.groupKey = text(o, "groupKey", true);
    // text() only makes sure that the field is there, so the empty string needs its own check.
    if (n.groupKey.isEmpty())
        refuse(QStringLiteral("'groupKey' is empty"));
    n.externalUrl = text(o, "externalURL", false);
    n.receiver = text(o, "receiver", false);
    n.groupLabels = labels(o, "groupLabels");
    n.commonLabels = labels(o, "commonLabels");
    const QJsonValue alerts = o.value(QLatin1String("alerts"));
    if (!alerts.isUndefined() && !alerts.isNull() && !alerts.isArray())
        refuse(QStringLiteral("'alerts' is not a list"));
    // A missing or null list becomes an empty array here, so the loop is simply skipped.
    for (const QJsonValue &a : alerts.toArray()) {
        if (!a.isObject())
            refuse(QStringLiteral("an alert is not an object"));
        const QJsonObject ao = a.toObject();
        // The values are given by position, so their order has to follow the fields of Alert.
        n.alerts.append({text(ao, "status", false), labels(ao, "labels"), labels(ao, "annotations"),
                         text(ao, "startsAt", false)});
    }
    // Only a firing group needs alerts; a resolved one may come without them.
    if (n.firing() && n.alerts.isEmpty())
        refuse(QStringLiteral("a firing group without alerts"));
    return n;
}

QString AlertNotification::comment() const
{
    // The labels that define the group are preferred, then those common to its alerts, and the
    // receiver's name stands in when neither gives any text.
    QString c = joined(groupLabels.isEmpty() ? commonLabels : groupLabels);
    if (c.isEmpty())
        c = receiver;
    return cut(c, MaxCommentLength);
}

QList<AlertNotification::Alert> AlertNotification::firingAlerts() const
{
    QList<Alert> out;
    for (const Alert &a : alerts)
        if (a.isFiring())
            out.append(a);
    return out;
}

QString AlertNotification::speech(const QList<Alert> &alerts)
{
    QStringList lines;
    int others = 0;
    for (const Alert &a : alerts) {
        if (!a.isFiring())
            continue;
        QStringList parts;
        for (const char *name : {"summary", "description"}) {
            const QString t = a.annotations.value(QLatin1String(name)).trimmed();
            // A description that equals the summary is left out, so the same sentence is not read
            // twice.
            if (!t.isEmpty() && !parts.contains(t))
                parts << t;
        }
        if (parts.isEmpty())
            parts << a.labels.value(QStringLiteral("alertname"));
        const QString line = parts.join(u' ').trimmed();
        // An alert without annotations or a name has nothing to say, and alerts that give the same
        // line are spoken once. Neither kind is counted among the others.
        if (line.isEmpty() || lines.contains(line))
            continue;
        // Checked after the repeats are dropped: 13 alerts with different texts give 10 lines and
        // a closing line that counts 3 more.
        if (lines.size() == MaxSpokenAlerts) {
            ++others;
            continue;
        }
        lines << line;
    }
    // Cut before the closing line is added, so the count of further alerts survives even when the
    // speech is shortened; the result can therefore be a little longer than the limit.
    QString s = cut(lines.join(QStringLiteral("\r\n")), MaxSpeechLength);
    if (others > 0)
        s += QStringLiteral("\r\n") + Texts::tr(TextMoreAlerts).arg(others);
    return s;
}
