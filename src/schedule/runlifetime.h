#pragma once

#include "jobsaver.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

class CallEngine;
class Context;
class Scheduler;
class UnixSignalWatcher;

/**
 * How a run ends. From the end of the run on nothing new is dialled or
 * started, the call in progress is hung up, the doors (the bus, the HTTP
 * receiver) close so that no request is answered and then lost, and the job
 * file is written. When that write fails the end is undone: the doors open
 * again and the run goes on, its jobs still to be saved.
 *
 * A self-ending run (--exit-when-idle, or a run started by activation) ends by
 * itself once the scheduler is idle; a run started by activation also waits
 * until its clients have gone, or until none has called within its first
 * limit. When such a run's final save fails, it tries again after a pause that
 * doubles each time up to a minute, and reports the error once.
 *
 * The operator's Quit rests the scheduler while it asks (through a question
 * that the window side provides) whether to end with jobs still queued.
 * SIGTERM, SIGINT and SIGHUP end the run as Quit does, without asking, and end
 * it also when the save fails (the old file is intact).
 */
class RunLifetime : public QObject
{
    Q_OBJECT
public:
    struct Rules
    {
        bool exitWhenIdle = false; ///< --exit-when-idle: the run ends once nothing is left to do
        bool activated = false;    ///< started by activation: the run lives for its bus clients
        qint64 activationIdleLimitMs = 60000; ///< how long an activated run waits for its first client
    };

    /** A way in for requests, closed before the final save and opened again when that save fails. */
    struct Door
    {
        std::function<bool()> isOpen;
        std::function<void()> close;
        std::function<void()> reopen; ///< says itself what went wrong
    };

    /** What an activated run knows of its bus clients. */
    struct Clients
    {
        std::function<bool()> busConnected;
        std::function<bool()> hasClients;
    };

    /** Asks the operator whether to end with jobs queued, and answers `done(yes)` later, never blocking. */
    using QuitQuestion = std::function<void(std::function<void(bool yes)> done)>;

    /** Milliseconds since the run began, on a clock that never goes back (tests replace it). */
    using MonotonicClock = std::function<qint64()>;

    static constexpr int IdleCheckMilliseconds = 500;

    RunLifetime(Context &ctx, Scheduler &scheduler, CallEngine &engine, Rules rules, QObject *parent = nullptr);
    ~RunLifetime() override;

    /** The saver of the job file; without one the file was never read and the end saves nothing. */
    void setSaver(JobSaver *saver) { m_saver = saver; }
    void addDoor(Door door) { m_doors.push_back(std::move(door)); }
    void setClients(Clients clients) { m_clients = std::move(clients); }
    /** Without a question (a run without windows), Quit ends at once. */
    void setQuitQuestion(QuitQuestion question) { m_question = std::move(question); }
    /** Replaces the run's clock, which otherwise counts from this object's creation. */
    void setClock(MonotonicClock clock) { m_clock = std::move(clock); }

    /**
     * The run begins: the termination signals are watched from now, the
     * scheduler starts (its first ticks come one interval later), and a
     * self-ending run checks every half second whether it is done.
     */
    void start();

    /**
     * The Quit command: rests the scheduler, asks first when the send queue is
     * not empty and there is a question, then ends the run. On "No", or when the
     * job file cannot be written, the scheduler goes back to what it was.
     */
    void quit();
    /** Ends the run without asking; false, with the run going on, when the job file cannot be written. */
    bool endRun(bool reportError = true);
    /** A termination signal (0: the end of the session): saves and ends, also when the save fails. */
    void terminationRequested(int signalNumber);
    /** The last client of the bus has gone: an activated run may end. */
    void lastClientGone();
    /** Ends a self-ending run when it has nothing left to do (called every half second once started). */
    void checkIdle();

    /** True once the run has ended for good. */
    bool quitting() const { return m_quitting; }
    /** The pause before the next retry of a failed final save, in milliseconds; 0 without one. */
    int saveRetryMs() const { return m_saveRetryMs; }

private:
    bool end(JobSaver::Report report);
    bool selfEnding() const { return m_rules.exitWhenIdle || m_rules.activated; }

    Context &m_ctx;
    Scheduler &m_scheduler;
    CallEngine &m_engine;
    Rules m_rules;
    JobSaver *m_saver = nullptr;
    std::vector<Door> m_doors;
    Clients m_clients;
    QuitQuestion m_question;
    MonotonicClock m_clock;
    QTimer m_idleTimer;
    UnixSignalWatcher *m_signals = nullptr;
    bool m_quitting = false;
    bool m_lastClientGone = false;
    bool m_busGoneNoted = false;
    qint64 m_nextSaveAttempt = 0; // on m_clock
    int m_saveRetryMs = 0;
};
