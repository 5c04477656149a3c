/*
 * Gathers the run's health from the line watch, the save watch, the heartbeat monitors and the
 * call engine's signals, and hands it on as metrics, as a readiness reason and as messages to the
 * service manager. Counters of calls and pings grow as signals arrive, while gauges are filled in
 * by collect() when the metrics are rendered. readyProblem() is the one source for the ready
 * gauge, the status line and the HTTP door. start() begins the checks of every second, ready()
 * allows status messages and starts the watchdog, and stopping() halts both timers.
 */
#include "runhealth.h"

#include "callengine.h"
#include "context.h"
#include "jobservice.h"
#include "lineselector.h"

#include <QCoreApplication>

namespace {
// Each name serves both its declaration and its samples. A new one needs a declare() in
// declareMetrics(), or MetricsRegistry::family() refuses its samples.
const QString CallsStarted = QStringLiteral("quorlin_calls_started_total");
const QString Calls = QStringLiteral("quorlin_calls_total");
const QString Ready = QStringLiteral("quorlin_ready");
const QString Jobs = QStringLiteral("quorlin_jobs");
const QString QueueLength = QStringLiteral("quorlin_queue_length");
const QString LastAcknowledged = QStringLiteral("quorlin_last_acknowledged_call_age_seconds");
const QString LastSave = QStringLiteral("quorlin_last_successful_save_age_seconds");
const QString SaveFailures = QStringLiteral("quorlin_save_failures_total");
const QString SaveFailing = QStringLiteral("quorlin_save_failing");
const QString LineReady = QStringLiteral("quorlin_line_ready");
const QString LineRegistered = QStringLiteral("quorlin_line_registered");
const QString LineFailuresInRow = QStringLiteral("quorlin_line_failed_calls_in_row");
const QString HeartbeatLastPing = QStringLiteral("quorlin_heartbeat_last_ping_timestamp_seconds");
const QString HeartbeatLate = QStringLiteral("quorlin_heartbeat_late");
const QString BuildInfo = QStringLiteral("quorlin_build_info");

// The outcomes whose counters exist from the start; one that is not listed here appears only after
// its first call.
constexpr CallOutcome AllOutcomes[] = {CallOutcome::Acknowledged, CallOutcome::Stopped, CallOutcome::NoAnswer,
                                       CallOutcome::Busy, CallOutcome::Failed};
} // namespace

RunHealth::RunHealth(Context &ctx, LineSelector &line, JobService &jobs, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_line(line), m_lineWatch(ctx, line), m_heartbeats(ctx, jobs)
{
    declareMetrics();
    // The registry is a member, so the captured pointer stays valid as long as the registry
    // itself.
    m_metrics.addCollector([this](MetricsRegistry &m) { collect(m); });
    connect(&m_heartbeats, &HeartbeatMonitors::pinged, this,
            [this](const QString &name) { m_metrics.add(MetricNames::HeartbeatPings, {{QStringLiteral("monitor"), name}}); });
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &RunHealth::tick);
    // Only the interval is set here. The timer starts in ready(), so no watchdog message goes out
    // while the run is still coming up.
    if (m_notifier.watchdogIntervalMs() > 0) {
        m_watchdog.setInterval(m_notifier.watchdogIntervalMs());
        // From the event loop itself: a loop that hangs sends nothing more.
        connect(&m_watchdog, &QTimer::timeout, this, [this] { m_notifier.notify("WATCHDOG=1"); });
    }
}

RunHealth::~RunHealth() = default;

void RunHealth::declareMetrics()
{
    using T = MetricsRegistry::Type;
    MetricsRegistry &m = m_metrics;
    m.declare(CallsStarted, T::Counter, QStringLiteral("Calls dialled."));
    m.declare(Calls, T::Counter, QStringLiteral("Calls ended, by outcome."));
    // Adding 0 creates each series before the first call. A counter that first appeared at 1 would
    // hide that first step from Prometheus's increase() and rate().
    for (CallOutcome o : AllOutcomes)
        m.add(Calls, {{QStringLiteral("outcome"), callOutcomeName(o)}}, 0);
    m.add(CallsStarted, {}, 0);
    m.declare(MetricNames::NotificationsReceived, T::Counter, QStringLiteral("Alert notifications taken."));
    m.add(MetricNames::NotificationsReceived, {}, 0);
    // No sample is created here, since the label values are not known yet; until one is added,
    // only the HELP and TYPE lines are shown.
    m.declare(MetricNames::NotificationsRefused, T::Counter, QStringLiteral("Alert notifications refused, by reason."));
    m.declare(MetricNames::HeartbeatPings, T::Counter, QStringLiteral("Pings of heartbeat monitors, by monitor."));
    m.declare(Ready, T::Gauge, QStringLiteral("1 when the run can page now (as /-/ready answers 200)."));
    m.declare(Jobs, T::Gauge, QStringLiteral("Jobs, by folder."));
    m.declare(QueueLength, T::Gauge, QStringLiteral("Items waiting in the send queue."));
    m.declare(LastAcknowledged, T::Gauge, QStringLiteral("Seconds since a callee last acknowledged a call in this run."));
    m.declare(LastSave, T::Gauge, QStringLiteral("Seconds since the job file last held every change."));
    m.declare(SaveFailures, T::Counter, QStringLiteral("Times saving the job file fell behind."));
    m.declare(SaveFailing, T::Gauge, QStringLiteral("1 while changes of the jobs are not reaching the disk."));
    m.declare(LineReady, T::Gauge, QStringLiteral("1 when the line can call now."));
    m.declare(LineRegistered, T::Gauge, QStringLiteral("1 when the line is registered or needs no registration."));
    m.declare(LineFailuresInRow, T::Gauge, QStringLiteral("Calls in a row that failed on the line."));
    m.declare(HeartbeatLastPing, T::Gauge, QStringLiteral("When a heartbeat monitor was last pinged (Unix time)."));
    m.declare(HeartbeatLate, T::Gauge, QStringLiteral("1 while a heartbeat monitor is late and has paged."));
    m.declare(BuildInfo, T::Gauge, QStringLiteral("The program's version."));
}

// Call it once for an engine: a second call would connect the lambdas again and count each call
// twice.
void RunHealth::attachEngine(CallEngine &engine)
{
    connect(&engine, &CallEngine::callStarted, this, [this] { m_metrics.add(CallsStarted); });
    connect(&engine, &CallEngine::callEnded, this, [this](const QString &, CallOutcome outcome) {
        m_metrics.add(Calls, {{QStringLiteral("outcome"), callOutcomeName(outcome)}});
        if (outcome == CallOutcome::Acknowledged)
            m_lastAcknowledged = QDateTime::currentDateTimeUtc();
        // This checks the line at once, so a notice of trouble can go out while the signal is
        // still being handled.
        m_lineWatch.callEnded(outcome);
    });
}

void RunHealth::watchSaves(std::function<bool()> pending, std::function<bool()> busy)
{
    m_saves = std::make_unique<SaveWatch>(std::move(pending), std::move(busy));
    // The first check sets the moment from which the age of the last save is counted, so collect()
    // finds a valid time.
    m_saves->check(QDateTime::currentDateTimeUtc());
}

void RunHealth::start()
{
    m_heartbeats.start();
    // Looks at the line now, rather than a second later at the first tick.
    m_lineWatch.check();
    m_tick.start();
}

void RunHealth::ready()
{
    m_ready = true;
    // Remembered so that tick() does not repeat the status just sent along with READY=1.
    m_lastStatus = statusLine();
    m_notifier.notify("READY=1\n" + m_lastStatus);
    if (m_watchdog.interval() > 0 && m_notifier.watchdogIntervalMs() > 0) {
        // The timer first fires after a full interval, so one message is sent straight away.
        m_notifier.notify("WATCHDOG=1");
        m_watchdog.start();
    }
}

void RunHealth::stopping()
{
    // A second call does nothing, so STOPPING=1 is sent once.
    if (m_stopping)
        return;
    m_stopping = true;
    m_watchdog.stop();
    m_tick.stop();
    m_notifier.notify("STOPPING=1\nSTATUS=ending");
}

void RunHealth::tick()
{
    m_lineWatch.check();
    if (m_saves)
        m_saves->check(QDateTime::currentDateTimeUtc());
    // Nothing is sent before ready(), and afterwards only a changed text, so a steady state costs
    // no message each second.
    if (m_ready && m_notifier.active()) {
        const QByteArray status = statusLine();
        if (status != m_lastStatus) {
            m_lastStatus = status;
            m_notifier.notify(status);
        }
    }
}

QByteArray RunHealth::statusLine() const
{
    const QString problem = readyProblem();
    return "STATUS=" + (problem.isEmpty() ? QByteArray("ready: ") + m_ctx.Config.Device.toUtf8() : "not ready: " + problem.toUtf8());
}

QString RunHealth::readyProblem() const
{
    // The first reason found is the answer: the end of the run comes before the line, the line
    // before the saves, and the token last.
    if (m_ctx.Terminated())
        return QStringLiteral("the run is ending");
    if (const QString line = m_lineWatch.problem(); !line.isEmpty())
        return line;
    if (m_saves)
        if (const QString save = m_saves->problem(); !save.isEmpty())
            return save;
    if (m_ctx.Config.HttpToken.isEmpty())
        return QStringLiteral("the receiver has no token");
    return {};
}

// The pointers and the lambda refer to this object, so whoever holds the result must not use it
// after this object is gone.
HealthServices RunHealth::services()
{
    return {&m_metrics, [this] { return readyProblem(); }, &m_heartbeats};
}

void RunHealth::collect(MetricsRegistry &m)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Saves and line are looked at again before any gauge is set, so the values do not depend on
    // when the last tick ran.
    if (m_saves)
        m_saves->check(now);
    m_lineWatch.check();
    m.set(Ready, readyProblem().isEmpty() ? 1 : 0);
    m.set(Jobs, {{QStringLiteral("folder"), QStringLiteral("outbox")}}, m_ctx.OutboxJobs.Count());
    m.set(Jobs, {{QStringLiteral("folder"), QStringLiteral("sent")}}, m_ctx.SentJobs.Count());
    m.set(QueueLength, m_ctx.SendQueue.Count());
    // Until a call is acknowledged there is no sample at all, since an age of 0 would read as an
    // acknowledgement just now.
    if (m_lastAcknowledged.isValid())
        m.set(LastAcknowledged, m_lastAcknowledged.msecsTo(now) / 1000.0);
    if (m_saves) {
        m.set(LastSave, m_saves->lastSaved().msecsTo(now) / 1000.0);
        // SaveWatch keeps the total itself. Clearing first makes add() start from 0; without it a
        // total of 2 would read 4 after the second rendering.
        m.clear(SaveFailures);
        m.add(SaveFailures, {}, m_saves->failures());
        m.set(SaveFailing, m_saves->failing() ? 1 : 0);
    }
    m.set(LineReady, m_lineWatch.problem().isEmpty() ? 1 : 0);
    // The state comes back as an int and is wrapped again so that usable() decides; the reason is
    // left empty.
    const LineRegistration registration{LineRegistration::State(m_lineWatch.registrationState()), {}};
    m.set(LineRegistered, registration.usable() ? 1 : 0);
    m.set(LineFailuresInRow, m_lineWatch.failuresInRow());
    // Emptied before being refilled, so a monitor that is no longer in the list leaves no stale
    // sample behind.
    m.clear(HeartbeatLastPing);
    m.clear(HeartbeatLate);
    for (const HeartbeatMonitors::Status &s : m_heartbeats.monitors()) {
        const MetricsRegistry::Labels labels{{QStringLiteral("monitor"), s.monitor.name}};
        // A monitor that was never pinged gets no timestamp, but its late gauge is still written.
        if (s.lastPing.isValid())
            m.set(HeartbeatLastPing, labels, s.lastPing.toMSecsSinceEpoch() / 1000.0);
        m.set(HeartbeatLate, labels, s.state == HeartbeatMonitors::State::Late ? 1 : 0);
    }
    m.set(BuildInfo,
          {{QStringLiteral("version"), QCoreApplication::applicationVersion()}, {QStringLiteral("qt"), QString::fromLatin1(qVersion())}},
          1);
}
