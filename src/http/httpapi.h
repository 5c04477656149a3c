#pragma once

#include "httpserver.h"

#include <QByteArray>
#include <QString>
#include <functional>

class Context;
class QuorlinReflector;
class TJobItem;
struct AlertNotification;

/**
 * The HTTP API on the jobs of a run: requests in, JSON out. Every request
 * needs `Authorization: Bearer <Config.HttpToken>`; adding and stopping go
 * through the same job service as the D-Bus methods, so a refusal there is a
 * 400 here with the same reason.
 *
 *   POST /api/v1/jobs                          add a job: 201 {"id": N}
 *   POST /api/v1/jobs/{id}/stop                stop a job
 *   POST /api/v1/alerts/prometheus?numbers=... an Alertmanager notification
 *   POST /api/v1/alerts/prometheus/{list}      ... for a number list of the settings
 *
 * Jobs created here are marked as such (Extra "origin" "http"); at most
 * Config.HttpMaxJobs of them may be open at once, beyond that 429.
 */
class HttpApi
{
public:
    HttpApi(Context &ctx, QuorlinReflector &jobs);

    /** Called with each job that a request has added or started (the scheduler looks at it at once). */
    void setJobStarted(std::function<void(TJobItem *)> jobStarted) { m_jobStarted = std::move(jobStarted); }

    HttpReply handle(const HttpRequest &request);

    /** True when `authorization` is "Bearer <token>" with the configured token; compared in constant time. */
    static bool authorized(const QByteArray &authorization, const QString &token);

    /** The jobs created over HTTP that are not finished and not stopped. */
    int openJobs() const;

private:
    HttpReply addJob(const HttpRequest &request);
    HttpReply stopJob(const QString &id);
    HttpReply alert(const HttpRequest &request, const QString &listName);
    HttpReply alertFiring(const AlertNotification &n, const QString &numbers);
    HttpReply alertResolved(const AlertNotification &n);
    HttpReply tooManyJobs() const;
    void started(TJobItem *job);

    Context &m_ctx;
    QuorlinReflector &m_jobs;
    std::function<void(TJobItem *)> m_jobStarted;
};
