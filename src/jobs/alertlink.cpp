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
