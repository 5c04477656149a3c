#include "alertlink.h"

#include "job.h"

#include <QVariantList>

namespace {

const QString GroupKeyKey = QStringLiteral("alertGroupKey");
const QString SourceKey = QStringLiteral("alertSource");
const QString VersionKey = QStringLiteral("alertVersion");
const QString LabelsKey = QStringLiteral("alertLabels");
const QString FiringKey = QStringLiteral("alertFiring");
const QString AcknowledgedKey = QStringLiteral("alertAcknowledged");
const QString ClosedKey = QStringLiteral("alertClosed");
const QString SilencesKey = QStringLiteral("alertSilences");
const QString AlertLabelsKey = QStringLiteral("labels");
const QString AlertStartsAtKey = QStringLiteral("startsAt");

QVariantList toVariant(const QList<AlertLink::Alert> &alerts)
{
    QVariantList out;
    for (const AlertLink::Alert &a : alerts)
        out.append(QVariantMap{{AlertLabelsKey, a.labels}, {AlertStartsAtKey, a.startsAt}});
    return out;
}

QList<AlertLink::Alert> fromVariant(const QVariant &value)
{
    QList<AlertLink::Alert> out;
    for (const QVariant &v : value.toList()) {
        const QVariantMap m = v.toMap();
        out.append({m.value(AlertLabelsKey).toMap(), m.value(AlertStartsAtKey).toString()});
    }
    return out;
}

QVariantList silencesToVariant(const QList<AlertLink::Silence> &silences)
{
    QVariantList out;
    for (const AlertLink::Silence &s : silences)
        out.append(QVariantMap{{QStringLiteral("id"), s.id},
                               {QStringLiteral("base"), s.base},
                               {QStringLiteral("endsAt"), s.endsAt},
                               {QStringLiteral("labels"), s.labels},
                               {QStringLiteral("active"), s.active}});
    return out;
}

QList<AlertLink::Silence> silencesFromVariant(const QVariant &value)
{
    QList<AlertLink::Silence> out;
    for (const QVariant &v : value.toList()) {
        const QVariantMap m = v.toMap();
        out.append({m.value(QStringLiteral("id")).toString(), m.value(QStringLiteral("base")).toString(),
                    m.value(QStringLiteral("endsAt")).toString(), m.value(QStringLiteral("labels")).toMap(),
                    m.value(QStringLiteral("active")).toBool()});
    }
    return out;
}

} // namespace

std::optional<AlertLink> AlertLink::of(const TJobItem &job)
{
    if (!job.Extra.contains(GroupKeyKey))
        return std::nullopt;
    AlertLink link;
    link.groupKey = job.Extra.value(GroupKeyKey).toString();
    link.source = job.Extra.value(SourceKey).toString();
    link.version = job.Extra.value(VersionKey).toString();
    link.labels = job.Extra.value(LabelsKey).toMap();
    link.firing = fromVariant(job.Extra.value(FiringKey));
    link.acknowledged = fromVariant(job.Extra.value(AcknowledgedKey));
    link.closed = job.Extra.value(ClosedKey).toBool();
    link.silences = silencesFromVariant(job.Extra.value(SilencesKey));
    return link;
}

QString AlertLink::groupKeyOf(const TJobItem &job)
{
    return job.Extra.value(GroupKeyKey).toString();
}

void AlertLink::writeTo(TJobItem &job) const
{
    job.Extra.insert(GroupKeyKey, groupKey);
    job.Extra.insert(SourceKey, source);
    job.Extra.insert(VersionKey, version);
    job.Extra.insert(LabelsKey, labels);
    job.Extra.insert(FiringKey, toVariant(firing));
    job.Extra.insert(AcknowledgedKey, toVariant(acknowledged));
    if (silences.isEmpty())
        job.Extra.remove(SilencesKey);
    else
        job.Extra.insert(SilencesKey, silencesToVariant(silences));
    if (closed)
        job.Extra.insert(ClosedKey, true);
    else
        job.Extra.remove(ClosedKey);
}

QList<AlertLink::Alert> AlertLink::unacknowledged() const
{
    QList<Alert> out;
    for (const Alert &a : firing)
        if (!acknowledged.contains(a))
            out.append(a);
    return out;
}

void AlertLink::acknowledge()
{
    for (const Alert &a : std::as_const(firing))
        if (!acknowledged.contains(a))
            acknowledged.append(a);
}
