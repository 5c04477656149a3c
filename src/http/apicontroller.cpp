#include "apicontroller.h"

#include "apierror.h"
#include "context.h"
#include "jobservice.h"

QString httpOrigin()
{
    return QStringLiteral("http");
}

void requireRoomForJob(const Context &ctx, const JobService &jobs)
{
    const int open = jobs.openJobs(httpOrigin());
    if (open >= ctx.Config.HttpMaxJobs)
        throw ApiError(ApiErrorKind::TooMany,
                       QStringLiteral("%1 jobs that came over HTTP are open, as many as the receiver takes (Config_HttpMaxJobs)").arg(open));
}
