#include "runlifetime.h"

#include "callengine.h"
#include "context.h"
#include "lifetime.h"
#include "scheduler.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRun, "quorlin.main")

RunLifetime::RunLifetime(Context &ctx, Scheduler &scheduler, CallEngine &engine, Rules rules, QObject *parent)
    : QObject(parent)
    , m_ctx(ctx)
    , m_scheduler(scheduler)
    , m_engine(engine)
    , m_rules(rules)
{
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    m_clock = [elapsed] { return elapsed->elapsed(); };
    m_idleTimer.setInterval(IdleCheckMilliseconds);
    connect(&m_idleTimer, &QTimer::timeout, this, &RunLifetime::checkIdle);
}

RunLifetime::~RunLifetime() = default;

void RunLifetime::start()
{
    // The end of the session, Ctrl+C and kill save the jobs as Quit does.
    m_signals = new UnixSignalWatcher(this);
    connect(m_signals, &UnixSignalWatcher::terminationRequested, this, &RunLifetime::terminationRequested);
    // The first ticks come one interval after the event loop starts.
    m_scheduler.start();
    if (selfEnding())
        m_idleTimer.start();
}

void RunLifetime::lastClientGone()
{
    // Only a run that the bus started lives for its clients; a run that the
    // operator started (windowed, headless, a batch) does not end because a
    // script called it and left.
    if (!m_rules.activated)
        return;
    m_lastClientGone = true;
    checkIdle();
}

void RunLifetime::checkIdle()
{
    // Only self-ending runs end by themselves.
    if (m_quitting || m_ctx.Terminated() || !selfEnding())
        return;
    const qint64 now = m_clock();
    if (m_saveRetryMs > 0 && now < m_nextSaveAttempt)
        return;
    // A run started by activation ends once its clients have gone, or when
    // none has called within its first limit; before that it finishes the
    // calls they asked for, and saves them like Quit.
    if (m_rules.activated && !m_rules.exitWhenIdle) {
        // A bus that ended takes the clients with it, without a word that they left.
        const bool reachable = m_clients.busConnected && m_clients.busConnected();
        if (!reachable && !m_busGoneNoted) {
            m_busGoneNoted = true;
            qCWarning(lcRun) << "the session bus has closed the connection; no client can reach this run";
        }
        if (reachable && m_clients.hasClients && m_clients.hasClients())
            return;
        if (reachable && !m_lastClientGone && now < m_rules.activationIdleLimitMs)
            return;
    }
    if (!m_scheduler.idle())
        return;
    // The error is reported once; later attempts wait longer each time, up to a minute.
    if (!end(JobSaver::Report::FirstOfSeries)) {
        m_saveRetryMs = m_saveRetryMs == 0 ? 1000 : qMin(m_saveRetryMs * 2, 60000);
        m_nextSaveAttempt = m_clock() + m_saveRetryMs;
        qCWarning(lcRun) << "the job file could not be saved; trying again in" << m_saveRetryMs / 1000 << "s";
        // Meanwhile the run goes on working: jobs added since are called, and
        // it ends once it is idle again and the file has been saved.
        m_scheduler.start();
    }
}

void RunLifetime::quit()
{
    if (m_quitting)
        return;
    // The scheduler rests while the question is open, so no new call starts.
    m_scheduler.pause();
    if (m_ctx.SendQueue.Count() == 0 || !m_question) {
        if (!endRun())
            m_scheduler.resume();
        return;
    }
    m_question([this](bool yes) {
        if (!yes || !endRun())
            m_scheduler.resume();
    });
}

bool RunLifetime::endRun(bool reportError)
{
    return end(reportError ? JobSaver::Report::Always : JobSaver::Report::Never);
}

bool RunLifetime::end(JobSaver::Report report)
{
    if (m_quitting)
        return true;
    // From here on nothing new is dialled or started, also by the call
    // sequence and the dispatcher tick that the hang-up lets return.
    m_ctx.BeginQuit();
    m_scheduler.stop();
    m_engine.HangUp();
    m_scheduler.logEndOfRun();
    // Requests that came after the save would be answered and then lost.
    std::vector<Door *> closed;
    for (Door &door : m_doors) {
        if (door.isOpen()) {
            door.close();
            closed.push_back(&door);
        }
    }
    // Without a saver the job file was never read: there is nothing to save over it.
    if (m_saver && !m_saver->save(report)) {
        m_ctx.CancelQuit();
        m_scheduler.withdrawEndOfRunLog();
        for (Door *door : closed)
            door->reopen();
        return false;
    }
    m_quitting = true;
    if (m_saver)
        m_saver->stop();
    m_ctx.RequestTerminate();
    return true;
}

void RunLifetime::terminationRequested(int signalNumber)
{
    if (signalNumber)
        qCInfo(lcRun) << "signal" << signalNumber << "- saving and ending";
    else
        qCInfo(lcRun) << "the session ends - saving and ending";
    if (!endRun()) {
        // The old job file is intact (writes replace it atomically); end anyway, as asked.
        m_quitting = true;
        m_ctx.BeginQuit();
        m_ctx.RequestTerminate();
    }
}
