#pragma once

#include "heartbeats.h"
#include "linewatch.h"
#include "metricsregistry.h"
#include "savewatch.h"
#include "sdnotify.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class CallEngine;
class Context;
class JobService;
class LineSelector;

/** Names of the metrics that the doors count themselves. */
namespace MetricNames {
inline const QString NotificationsReceived = QStringLiteral("quorlin_alert_notifications_received_total");
inline const QString NotificationsRefused = QStringLiteral("quorlin_alert_notifications_refused_total");
inline const QString HeartbeatPings = QStringLiteral("quorlin_heartbeat_pings_total");
} // namespace MetricNames

/** What the HTTP door needs of the run's health. */
struct HealthServices
{
    MetricsRegistry *metrics = nullptr;
    /** Why the run cannot page now; empty when it is ready. */
    std::function<QString()> readyProblem;
    HeartbeatMonitors *heartbeats = nullptr;
};

/**
 * The health of a run, for machines: whether it can page now (/-/ready), its
 * metrics (/metrics), its heartbeat monitors, the line watching itself, and
 * the service manager's notifications (READY, WATCHDOG from the event loop,
 * STATUS with the line's state, STOPPING). Everything is looked at again
 * every second on the event loop, so a hung loop stops the watchdog's
 * messages and the service manager restarts the run.
 */
class RunHealth : public QObject
{
    Q_OBJECT
public:
    RunHealth(Context &ctx, LineSelector &line, JobService &jobs, QObject *parent = nullptr);
    ~RunHealth() override;

    /** Counts the engine's calls by outcome and feeds the line watch. */
    void attachEngine(CallEngine &engine);
    /** Watches the saves of the job file (see SaveWatch). */
    void watchSaves(std::function<bool()> pending, std::function<bool()> busy);

    /** Starts the heartbeat monitors and the checks of every second. */
    void start();
    /** The run is up (line checked, receiver listening): READY=1 to the service manager. */
    void ready();
    /** The run ends: STOPPING=1. */
    void stopping();

    /** Why the run cannot page now; empty when it can. */
    QString readyProblem() const;
    HealthServices services();

    MetricsRegistry &metrics() { return m_metrics; }
    HeartbeatMonitors &heartbeats() { return m_heartbeats; }
    LineWatch &lineWatch() { return m_lineWatch; }
    const SystemdNotifier &notifier() const { return m_notifier; }

private:
    void declareMetrics();
    void collect(MetricsRegistry &m);
    void tick();
    QByteArray statusLine() const;

    Context &m_ctx;
    LineSelector &m_line;
    MetricsRegistry m_metrics;
    LineWatch m_lineWatch;
    HeartbeatMonitors m_heartbeats;
    std::unique_ptr<SaveWatch> m_saves;
    SystemdNotifier m_notifier;
    QTimer m_tick;
    QTimer m_watchdog;
    QDateTime m_lastAcknowledged;
    QByteArray m_lastStatus;
    bool m_ready = false;
    bool m_stopping = false;
};
