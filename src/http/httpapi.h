#pragma once

#include "alertscontroller.h"
#include "apierror.h"
#include "httpserver.h"
#include "jobscontroller.h"
#include "refusallog.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class Context;
class JobService;

/**
 * The HTTP API on the jobs of a run: requests in, JSON out. Every request
 * needs `Authorization: Bearer <Config.HttpToken>`. The route table below
 * sends each request to its controller's action; the work is the job
 * service's, the same as the D-Bus methods', so a refusal there is a 400 here
 * with the same reason.
 *
 *   GET  /api/v1/jobs[?folder=outbox|sent|queue] the jobs: {"jobs": [...]}
 *   POST /api/v1/jobs                          add a job: 201 {"id": N, "reference": R}
 *   GET  /api/v1/jobs/{id or reference}        one job with its log
 *   DELETE /api/v1/jobs/{reference or id}     remove a finished or stopped job
 *   POST /api/v1/jobs/{id or reference}/stop   stop a job
 *   POST /api/v1/alerts/prometheus?numbers=... an Alertmanager notification
 *   POST /api/v1/alerts/prometheus/{list}      ... for a number list of the settings
 *
 * Jobs created here are marked as such (JobService::origin "http"); at most
 * Config.HttpMaxJobs of them may be in the outbox without a result, whatever
 * their status, beyond that 429. Finished ones are removed after
 * Config.HttpKeepDays days and beyond the Config.HttpMaxFinished latest. This class
 * alone turns an action's result or refusal (ApiError) into a status code.
 */
class HttpApi
{
public:
    HttpApi(Context &ctx, JobService &jobs);

    /** The answer to `request`; a refusal (400, 401, 429) is logged (RefusalLog). */
    HttpReply handle(const HttpRequest &request);

    /** True when `authorization` is "Bearer <token>" with the configured token; compared in constant time. */
    static bool authorized(const QByteArray &authorization, const QString &token);

    /** The jobs created over HTTP that are not finished and not stopped. */
    int openJobs() const;

    /** The status code that answers a refusal of `kind`. */
    static int statusCode(ApiErrorKind kind);

private:
    HttpReply answer(const HttpRequest &request);
    /** An action: the request and the path's parts that the route left open ("{}"). */
    using Action = std::function<ApiResult(const HttpRequest &, const QStringList &)>;
    struct Route
    {
        QByteArray method;
        QStringList pattern; ///< the path's parts after /api/v1; "{}" takes any one part
        Action action;
    };

    Context &m_ctx;
    JobService &m_service;
    JobsController m_jobs;
    AlertsController m_alerts;
    QList<Route> m_routes;
    RefusalLog m_refusals;
};
