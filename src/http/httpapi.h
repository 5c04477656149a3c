#pragma once

#include "httpserver.h"

#include <QByteArray>
#include <QString>

class Context;
class JobService;
class TJobItem;
struct AlertNotification;

/**
 * The HTTP API on the jobs of a run: requests in, JSON out. Every request
 * needs `Authorization: Bearer <Config.HttpToken>`; the work is the job
 * service's, the same as the D-Bus methods', so a refusal there is a 400 here
 * with the same reason.
 *
 *   GET  /api/v1/jobs[?folder=outbox|sent|queue] the jobs: {"jobs": [...]}
 *   POST /api/v1/jobs                          add a job: 201 {"id": N, "reference": R}
 *   GET  /api/v1/jobs/{id or reference}        one job with its log
 *   POST /api/v1/jobs/{id or reference}/stop   stop a job
 *   POST /api/v1/alerts/prometheus?numbers=... an Alertmanager notification
 *   POST /api/v1/alerts/prometheus/{list}      ... for a number list of the settings
 *
 * Jobs created here are marked as such (Extra "origin" "http"); at most
 * Config.HttpMaxJobs of them may be open at once, beyond that 429.
 */
class HttpApi
{
public:
    HttpApi(Context &ctx, JobService &jobs);

    HttpReply handle(const HttpRequest &request);

    /** True when `authorization` is "Bearer <token>" with the configured token; compared in constant time. */
    static bool authorized(const QByteArray &authorization, const QString &token);

    /** The jobs created over HTTP that are not finished and not stopped. */
    int openJobs() const;

private:
    HttpReply listJobs(const HttpRequest &request);
    HttpReply addJob(const HttpRequest &request);
    HttpReply showJob(const QString &id);
    HttpReply stopJob(const QString &id);
    HttpReply alert(const HttpRequest &request, const QString &listName);
    HttpReply alertFiring(const AlertNotification &n, const QString &numbers);
    HttpReply alertResolved(const AlertNotification &n);
    HttpReply tooManyJobs() const;
    void markAsOurs(TJobItem *job);

    Context &m_ctx;
    JobService &m_jobs;
};
