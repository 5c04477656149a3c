#include "alertlink.h"

#include "job.h"

namespace {

const QString GroupKeyKey = QStringLiteral("alertGroupKey");
const QString SourceKey = QStringLiteral("alertSource");
const QString LabelsKey = QStringLiteral("alertLabels");

} // namespace

std::optional<AlertLink> AlertLink::of(const TJobItem &job)
{
    if (!job.Extra.contains(GroupKeyKey))
        return std::nullopt;
    AlertLink link;
    link.groupKey = job.Extra.value(GroupKeyKey).toString();
    link.source = job.Extra.value(SourceKey).toString();
    link.labels = job.Extra.value(LabelsKey).toMap();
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
    job.Extra.insert(LabelsKey, labels);
}
