#pragma once

#include "apicontroller.h"

#include <QCoreApplication>

class Context;
class JobService;
struct AlertNotification;
struct HttpRequest;

/**
 * The alert receiver, /api/v1/alerts/prometheus: a firing alert group becomes
 * one job that calls the numbers given (or a number list of the settings)
 * until someone answers; its resolution stops that job. The job keeps the
 * group with it (AlertLink), where the silencer finds it once the callee has
 * acknowledged the call.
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

    Context &m_ctx;
    JobService &m_jobs;
};
