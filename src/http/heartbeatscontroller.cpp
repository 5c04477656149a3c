#include "heartbeatscontroller.h"

#include "alertnotification.h"
#include "apierror.h"
#include "httpserver.h"

#include <QJsonArray>

namespace {

QJsonValue isoTime(const QDateTime &t)
{
    // With the local offset, as the job API gives its times.
    return t.isValid() ? QJsonValue(t.toOffsetFromUtc(t.toLocalTime().offsetFromUtc()).toString(Qt::ISODate))
                       : QJsonValue(QJsonValue::Null);
}

QJsonObject toJson(const HeartbeatMonitors::Status &s)
{
    return {
        {QStringLiteral("name"), s.monitor.name},
        {QStringLiteral("intervalSeconds"), s.monitor.intervalSeconds},
        {QStringLiteral("graceSeconds"), s.monitor.graceSeconds},
        {QStringLiteral("numbers"), s.monitor.target},
        {QStringLiteral("state"), HeartbeatMonitors::stateName(s.state)},
        {QStringLiteral("lastPing"), isoTime(s.lastPing)},
        {QStringLiteral("deadline"), isoTime(s.deadline)},
        {QStringLiteral("lateSince"), isoTime(s.lateSince)},
        {QStringLiteral("job"), s.jobReference.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s.jobReference)},
    };
}

} // namespace

HeartbeatMonitors &HeartbeatsController::monitors() const
{
    if (!m_health.heartbeats)
        throw ApiError(ApiErrorKind::Unavailable, QStringLiteral("this run has no heartbeat monitors"));
    return *m_health.heartbeats;
}

QJsonObject HeartbeatsController::describe(const QString &name) const
{
    for (const HeartbeatMonitors::Status &s : monitors().monitors())
        if (s.monitor.name == name)
            return toJson(s);
    return {};
}

// Result: heartbeats, the monitors with name, intervalSeconds, graceSeconds, numbers,
// state ("waiting", "fine", "late"), lastPing, deadline, lateSince (ISO 8601 or null) and job (the paging job's reference or null).
ApiResult HeartbeatsController::list() const
{
    QJsonArray all;
    for (const HeartbeatMonitors::Status &s : monitors().monitors())
        all.append(toJson(s));
    return {{{QStringLiteral("heartbeats"), all}}};
}

// Parameters: name, a monitor of the settings. Result: the monitor as list() gives it, after the ping.
// NotFound for a name the settings do not have.
ApiResult HeartbeatsController::ping(const QString &name) const
{
    if (!monitors().ping(name, QStringLiteral("HTTP")))
        throw ApiError(ApiErrorKind::NotFound, QStringLiteral("no heartbeat monitor named '%1' in the settings").arg(name));
    return {describe(name)};
}

// Parameters: the body, an Alertmanager notification (AlertNotification::parse); name, a monitor.
// A firing group is a ping; a resolved one is not (the alert that should always fire has stopped).
// Result: the monitor as list() gives it, and pinged (true or false).
ApiResult HeartbeatsController::notification(const HttpRequest &request, const QString &name) const
{
    const AlertNotification n = AlertNotification::parse(request.body);
    if (!describe(name).isEmpty() && !n.firing()) {
        QJsonObject o = describe(name);
        o.insert(QStringLiteral("pinged"), false);
        return {o};
    }
    if (!monitors().ping(name, QStringLiteral("Alertmanager")))
        throw ApiError(ApiErrorKind::NotFound, QStringLiteral("no heartbeat monitor named '%1' in the settings").arg(name));
    QJsonObject o = describe(name);
    o.insert(QStringLiteral("pinged"), true);
    return {o};
}
