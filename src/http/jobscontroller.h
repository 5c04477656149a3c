#pragma once

#include "apicontroller.h"

class Context;
class JobService;
class TJobItem;
struct HttpRequest;

/**
 * The actions on the jobs, /api/v1/jobs: each reads its parameters, works
 * through the job service (so its checks and texts are the bus's) and gives
 * its result. A refusal is raised (ApiError, or the service's QuorlinError as
 * a bad request); HttpApi turns it into the answer.
 */
class JobsController
{
public:
    JobsController(Context &ctx, JobService &jobs);

    ApiResult list(const HttpRequest &request);
    ApiResult add(const HttpRequest &request);
    ApiResult show(const QString &id);
    ApiResult stop(const QString &id);
    ApiResult remove(const QString &id);

private:
    /** The job named by `id` (an ID or a reference); raises NotFound when there is none. */
    TJobItem &job(const QString &id);

    Context &m_ctx;
    JobService &m_jobs;
};
