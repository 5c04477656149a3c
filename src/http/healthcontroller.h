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
    explicit HealthController(const HealthServices &health) : m_health(health) {}

    ApiResult healthy() const;
    ApiResult ready() const;
    ApiResult metrics() const;

private:
    const HealthServices &m_health;
};
