#pragma once

#include "context.h"

#include <QCoreApplication>
#include <functional>

/**
 * What the operator's job commands do to the run's lists, whichever view
 * gives them: deleting a job, pasting a copied one, changing a status,
 * removing a copy from the send queue and dropping a job on a folder. The
 * view keeps the selection, the boxes and the refresh: no method here shows
 * anything but log and status lines, refreshes a view or processes events.
 *
 * The rules keep the lists safe while a call is in progress (the call
 * sequence processes events, so a command can come during a call): a job
 * with a copy in the send queue is never freed, and the copy being called is
 * cancelled rather than freed.
 */
class JobRules
{
    Q_DECLARE_TR_FUNCTIONS(JobRules)
public:
    /**
     * `requestCancel` cancels the call in progress (the call engine's
     * RequestCancel); `addToQueue` puts a copy of a job into the send queue
     * and logs the outcome on the job (the scheduler's AddToQueue). Both are
     * required.
     */
    JobRules(Context &ctx, std::function<void()> requestCancel, std::function<void(TJobItem *)> addToQueue);

    /** Whether a copy of `job` waits or is being called in the send queue. */
    bool hasQueuedCopy(const TJobItem &job) const;

    /**
     * Deletes `job` from the list it belongs to. False, with nothing changed,
     * while a copy of it is in the send queue: the copy's call would lose its job.
     */
    bool deleteJob(TJobItem &job);

    /**
     * Adds to OutboxJobs a job with every field of `source` but its reference
     * and data (a pasted job is another job); returns it.
     */
    TJobItem *paste(const TJobItem &source);

    /**
     * Whether the status command for `status` applies to `job`: Start to a
     * paused or stopped job, Pause to a started job only, Stop to a started
     * or paused job.
     */
    static bool canSetStatus(const TJobItem &job, TJobStatus status);

    /**
     * Sets the status of `job`. Starting anew counts the calls from zero;
     * resuming a paused job goes on counting. Only the status (and the count)
     * changes: copies of the job already in the send queue keep their own.
     */
    void setStatus(TJobItem &job, TJobStatus status);

    /**
     * Takes `copy` out of the send queue on the operator's behalf and logs it
     * on its job. The copy being called is cancelled instead (the dispatcher
     * removes it when its call ends); its lines so far go to the job first,
     * so the job's log keeps the order of events. A failure is not the
     * operator's to see and is ignored. False, with nothing done, when `copy`
     * is none or not in the send queue.
     */
    bool removeFromQueue(TJobItem *copy);

    /**
     * A drop of `job` on the folder of `target` (none for the root):
     * OutboxJobs moves it back unfinished, SentJobs finishes it as ended by
     * the caller, SendQueue queues a call now, the root does nothing. A copy
     * dropped anywhere but the queue is removed from it (removeFromQueue); a
     * copy is never queued again, as its job would be freed with its own call.
     */
    void drop(TJobItem &job, TJob *target);

private:
    Context &m_ctx;
    std::function<void()> m_requestCancel;
    std::function<void(TJobItem *)> m_addToQueue;
};
