#include "jobrules.h"

namespace {

const char *const QueueDeletedText = QT_TRANSLATE_NOOP("JobRules", "連絡者の操作により、キューから削除しました");

} // namespace

JobRules::JobRules(Context &ctx, std::function<void()> requestCancel, std::function<void(TJobItem *)> addToQueue)
    : m_ctx(ctx)
    , m_requestCancel(std::move(requestCancel))
    , m_addToQueue(std::move(addToQueue))
{
    Q_ASSERT(m_requestCancel && m_addToQueue);
}

bool JobRules::hasQueuedCopy(const TJobItem &job) const
{
    for (const TJobItem *copy : m_ctx.SendQueue)
        if (copy->Parent() == &job)
            return true;
    return false;
}

bool JobRules::deleteJob(TJobItem &job)
{
    if (hasQueuedCopy(job))
        return false;
    if (TJob *list = job.Job())
        list->Delete(job.Index());
    return true;
}

TJobItem *JobRules::paste(const TJobItem &source)
{
    TJobItem *pasted = m_ctx.OutboxJobs.NewItem();
    pasted->CopyFrom(source);
    // The original's reference and data stay the original's.
    pasted->Reference.clear();
    pasted->Extra.clear();
    return pasted;
}

bool JobRules::canSetStatus(const TJobItem &job, TJobStatus status)
{
    switch (status) {
    case jsStart: return job.Status != jsStart;
    case jsPause: return job.Status != jsPause && job.Status != jsStop;
    case jsStop: return job.Status != jsStop;
    }
    return false;
}

void JobRules::setStatus(TJobItem &job, TJobStatus status)
{
    if (status == jsStart && job.Status != jsPause)
        job.CallCount = 0;
    job.Status = status;
    m_ctx.JobsChanged(); // changed in place: no list change tells the saver
}

bool JobRules::removeFromQueue(TJobItem *copy)
{
    if (!copy || copy->Job() != &m_ctx.SendQueue)
        return false;
    try {
        TJobItem *job = copy->Parent();
        if (copy == m_ctx.CurrentItem) {
            // The job's log keeps the order of events: the call's lines so
            // far (written to it as they came), the removal, then what the
            // call writes as it ends.
            m_requestCancel();
        } else {
            m_ctx.SendQueue.Delete(copy->Index());
        }
        m_ctx.WriteLog(job, tr(QueueDeletedText));
    } catch (...) {
        // Nothing of a failed removal is for the operator to see.
    }
    return true;
}

void JobRules::drop(TJobItem &job, TJob *target)
{
    if (job.Job() == &m_ctx.SendQueue) {
        if (target != &m_ctx.SendQueue)
            removeFromQueue(&job);
        return;
    }
    if (target == &m_ctx.OutboxJobs) {
        job.ExitCode = jeNone;
        job.SetJob(&m_ctx.OutboxJobs);
    } else if (target == &m_ctx.SentJobs) {
        job.ExitCode = jeCaller;
        job.SetJob(&m_ctx.SentJobs);
    } else if (target == &m_ctx.SendQueue) {
        m_addToQueue(&job);
        // The operator asks for a call now: a stopped or paused job is called
        // once, its own state left as it is.
        for (TJobItem *copy : m_ctx.SendQueue)
            if (copy->Parent() == &job && copy != m_ctx.CurrentItem)
                copy->Status = jsStart;
    }
}
