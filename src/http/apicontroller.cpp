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
    // Whatever their status: stopped and paused jobs take room in the job file too.
    const int held = jobs.heldJobs(httpOrigin());
    if (held >= ctx.Config.HttpMaxJobs)
        throw ApiError(ApiErrorKind::TooMany,
                       QStringLiteral("%1 jobs that came over HTTP are in the outbox, as many as the receiver takes "
                                      "(Config_HttpMaxJobs); a stopped one is removed with DELETE /api/v1/jobs/{reference}")
                           .arg(held));
}
