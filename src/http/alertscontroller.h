#pragma once

#include "apicontroller.h"

#include <QCoreApplication>

class Context;
class TJobItem;
class JobService;
struct AlertNotification;
struct HttpRequest;

/**
 * The alert receiver, /api/v1/alerts/prometheus: a firing alert group becomes
 * one job that calls the numbers given (or a number list of the settings)
 * until someone answers. The job keeps the group with it (AlertLink), and the
 * group's later notifications go to that job:
 *
 *  - while it calls, another set of firing alerts replaces its message (a
 *    call in progress says it from the next message it plays);
 *  - once a callee has acknowledged it (9 #), the same alerts call nobody; an
 *    alert that joins pages again with a new job, which says the new alerts
 *    first and is the group's job from then on;
 *  - once it ended unacknowledged (timed out, stopped), the group pages anew;
 *  - resolved ends it, acknowledged or not, with jeCaller and a log line.
 */
class AlertsController
{
    Q_DECLARE_TR_FUNCTIONS(AlertsController)
public:
    AlertsController(Context &ctx, JobService &jobs);

    ApiResult receive(const HttpRequest &request, const QString &listName);

private:
    ApiResult firing(const AlertNotification &n, const QString &numbers);
    ApiResult resolved(const AlertNotification &n);
    /** The group's current job, in the outbox or the sent jobs, or none. */
    TJobItem *groupJob(const QString &groupKey) const;

    Context &m_ctx;
    JobService &m_jobs;
};
