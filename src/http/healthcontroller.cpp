#include "healthcontroller.h"

#include "apierror.h"

// Result: 200 "Quorlin is Healthy." once the event loop answers at all.
ApiResult HealthController::healthy() const
{
    return ApiResult::plain(200, "Quorlin is Healthy.\n");
}

// Result: 200 "Quorlin is Ready.", or 503 "Quorlin is Not Ready: <reason>." (the first reason found).
ApiResult HealthController::ready() const
{
    const QString problem = m_health.readyProblem ? m_health.readyProblem() : QStringLiteral("the run's health is not set up");
    if (problem.isEmpty())
        return ApiResult::plain(200, "Quorlin is Ready.\n");
    QString line = problem;
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    return ApiResult::plain(503, "Quorlin is Not Ready: " + line.toUtf8() + ".\n");
}

// Result: the metrics in the Prometheus text format, version 0.0.4.
ApiResult HealthController::metrics() const
{
    if (!m_health.metrics)
        throw ApiError(ApiErrorKind::Unavailable, QStringLiteral("this run keeps no metrics"));
    return ApiResult::plain(200, m_health.metrics->render());
}
