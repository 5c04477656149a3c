#pragma once

#include "apicontroller.h"
#include "runhealth.h"

struct HttpRequest;

/**
 * The heartbeat monitors: their state, and their pings, sent directly or as
 * the notifications of Alertmanager's always-firing alert ("Watchdog").
 */
class HeartbeatsController
{
public:
    explicit HeartbeatsController(const HealthServices &health) : m_health(health) {}

    ApiResult list() const;
    ApiResult ping(const QString &name) const;
    ApiResult notification(const HttpRequest &request, const QString &name) const;

private:
    HeartbeatMonitors &monitors() const;
    QJsonObject describe(const QString &name) const;

    const HealthServices &m_health;
};
