#pragma once

#include "job.h"

#include <QObject>
#include <QTimer>
#include <vector>

class CallEngine;
class Context;

/**
 * The job scheduler and the send-queue dispatcher: two one-second timers on
 * the user-interface thread. JobTimerTimer turns due jobs into queue copies,
 * times out expired jobs and moves finished ones to SentJobs; QueueTimerTimer
 * calls the queue's items one after the other through the call engine. Each
 * tick disables its own timer while it runs, so neither re-enters, and both
 * stop for good once the application is terminating.
 */
class Scheduler : public QObject
{
    Q_OBJECT
public:
    static constexpr int TickMilliseconds = 1000;

    Scheduler(Context &ctx, CallEngine &engine, QObject *parent = nullptr);
    ~Scheduler() override;

    /** Starts both timers (the first ticks come one interval later). */
    void start();
    /** Stops both timers; a tick that is running finishes. */
    void stop();
    /**
     * Rests both timers and holds the dispatcher (see hold), remembering which
     * timer ran; resume() restarts just those and lets go of the dispatcher.
     * The Quit question rests the scheduler this way, so no new call starts
     * while it is open. A second pause before the resume changes nothing.
     */
    void pause();
    void resume();

    /** The timers themselves, for tests only: the program starts, stops and rests them through the functions above. */
    QTimer &JobTimer() { return m_jobTimer; }
    QTimer &QueueTimer() { return m_queueTimer; }

    /** The scheduler's tick. */
    void JobTimerTimer();
    /** The dispatcher's tick. */
    void QueueTimerTimer();
    /**
     * A job may have become due now (one added or started from outside): the
     * scheduler's tick, and then the dispatcher's, run as soon as the event
     * loop is back, rather than at the next tick. Nothing happens while the
     * timers are stopped; a tick that is running is not entered again.
     */
    void dueNow();
    /**
     * Puts a copy of `job` into the send queue and logs the outcome on the
     * job. The copy of an alert's job (AlertLink) goes ahead of the ordinary
     * copies waiting, after the one being called and earlier alerts' copies.
     */
    void AddToQueue(TJobItem *job);

    /**
     * True when nothing is left to do: no job in OutboxJobs is started and
     * unfinished or finished but not yet moved to SentJobs, the send queue is
     * empty and no call is running.
     */
    bool idle() const;

    /**
     * While held, the dispatcher starts no new call: the one in progress goes
     * on, the waiting ones stay queued (the Quit question holds it).
     */
    void hold(bool held) { m_held = held; }

    /**
     * For the end of the run, before the jobs are saved: the call in progress
     * (already hung up) gives its log lines to its job with a line that it
     * was cut off, and each job whose copy still waits is told that it was not
     * called. withdrawEndOfRunLog takes the waiting jobs' lines back when the
     * run goes on after all (the save failed), as their calls will be made.
     */
    void logEndOfRun();
    void withdrawEndOfRunLog();

private:
    /** Pulls next calls back to the clock when it went back since the last tick, and logs it. */
    void noticeClockGoingBack(double now);
    /** Seconds the clock may go back between ticks without notice. */
    static constexpr int ClockBackTolerance = 2;

    Context &m_ctx;
    CallEngine &m_engine;
    QTimer m_jobTimer;
    QTimer m_queueTimer;
    QString m_lastDispatchError;
    double m_lastTick = 0; ///< the clock at the previous tick
    bool m_held = false;
    bool m_paused = false;
    bool m_jobTimerWasActive = false;   // when paused
    bool m_queueTimerWasActive = false; // when paused
    std::vector<TJobItemRef> m_notCalled; // jobs told that their waiting copies were not called
};
