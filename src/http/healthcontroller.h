#pragma once

#include "apicontroller.h"
#include "runhealth.h"

/**
 * The endpoints that the monitoring reads, with Prometheus's own names:
 * /-/healthy and /-/ready (no token: they tell nothing but a reason) and
 * /metrics (the receiver's token, or the metrics token of the settings).
 */
class HealthController
{
public:
    /** The content types of the health lines and of the metrics (Prometheus's text format). */
    static constexpr const char *TextType = "text/plain; charset=utf-8";
    static constexpr const char *MetricsType = "text/plain; version=0.0.4; charset=utf-8";

    explicit HealthController(const HealthServices &health) : m_health(health) {}

    ApiResult healthy() const;
    ApiResult ready() const;
    ApiResult metrics() const;

private:
    const HealthServices &m_health;
};
