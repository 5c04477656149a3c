#pragma once

#include "alertscontroller.h"
#include "apierror.h"
#include "healthcontroller.h"
#include "heartbeatscontroller.h"
#include "httpserver.h"
#include "jobscontroller.h"
#include "refusallog.h"
#include "runhealth.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class Context;
class JobService;

/**
 * The HTTP API on the jobs of a run: requests in, JSON out. Every request
 * needs `Authorization: Bearer <Config.HttpToken>`, except the health
 * endpoints, which tell nothing but a reason, and /metrics, which also takes
 * Config.HttpMetricsToken (a scraper needs no more). The route table below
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
 *   POST /api/v1/alerts/prometheus/heartbeat/{name} ... of an always-firing alert: a heartbeat
 *   GET  /api/v1/heartbeats                    the heartbeat monitors: {"heartbeats": [...]}
 *   POST /api/v1/heartbeats/{name}             a heartbeat monitor's ping
 *   GET  /-/healthy, /-/ready                  200 or 503 with a line of text; no token
 *   GET  /metrics                              the Prometheus text format; either token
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

    /** The run's health, for the health, metrics and heartbeat routes; without it they answer 503. */
    void setHealth(const HealthServices &health) { m_health = health; }

    /** The answer to `request`; a refusal (400, 401, 429) is logged (RefusalLog). */
    HttpReply handle(const HttpRequest &request);
    /** The log of refused requests, which also takes what the server refuses itself. */
    RefusalLog &refusals() { return m_refusals; }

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
    /** Who may call a route. */
    enum class Access { Token, MetricsToken, Open };
    struct Route
    {
        QByteArray method;
        QStringList pattern; ///< the path's parts; "{}" takes any one part
        Action action;
        Access access = Access::Token;
        bool notification = false; ///< counted as an alert notification, taken or refused
        QByteArray textType = HealthController::TextType; ///< the content type of a text answer
    };
    bool allowed(const HttpRequest &request, Access access) const;
    void countNotification(const QString &refusal) const;

    Context &m_ctx;
    JobService &m_service;
    JobsController m_jobs;
    AlertsController m_alerts;
    HealthServices m_health;
    HealthController m_healthEndpoints{m_health};
    HeartbeatsController m_heartbeats{m_health};
    QList<Route> m_routes;
    RefusalLog m_refusals;
};
