#include "scheduler.h"

#include "alertlink.h"
#include "callengine.h"
#include "context.h"
#include "datetime.h"
#include "job.h"

#include <QCoreApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSchedule, "quorlin.schedule")

namespace {
const char *const TextQueued = QT_TRANSLATE_NOOP("Scheduler", "送信キューに追加しました");
const char *const TextQueueRefused = QT_TRANSLATE_NOOP("Scheduler", "ジョブが残っている為、キューに追加できませんでした。");
const char *const TextTimedOut = QT_TRANSLATE_NOOP("Scheduler", "終了時刻を超過した為、送信済みアイテムに移動しました");
const char *const TextCallStarted = QT_TRANSLATE_NOOP("Scheduler", "コールを開始します");
const char *const TextCallEnded = QT_TRANSLATE_NOOP("Scheduler", "コールが終了しました");
const char *const TextCutOffAtEnd = QT_TRANSLATE_NOOP("Scheduler", "プログラムの終了により、通話を切断しました");
const char *const TextNotCalledAtEnd = QT_TRANSLATE_NOOP("Scheduler", "プログラムの終了により、コールしませんでした");

} // namespace

Scheduler::Scheduler(Context &ctx, CallEngine &engine, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_engine(engine)
{
    m_jobTimer.setInterval(TickMilliseconds);
    m_queueTimer.setInterval(TickMilliseconds);
    connect(&m_jobTimer, &QTimer::timeout, this, &Scheduler::JobTimerTimer);
    connect(&m_queueTimer, &QTimer::timeout, this, &Scheduler::QueueTimerTimer);
}

Scheduler::~Scheduler() = default;

void Scheduler::start()
{
    m_jobTimer.start();
    m_queueTimer.start();
}

void Scheduler::stop()
{
    m_jobTimer.stop();
    m_queueTimer.stop();
}

void Scheduler::pause()
{
    if (m_paused)
        return;
    m_paused = true;
    m_jobTimerWasActive = m_jobTimer.isActive();
    m_queueTimerWasActive = m_queueTimer.isActive();
    stop();
    hold(true); // nor does the dispatcher once the call in progress has ended
}

void Scheduler::resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    hold(false);
    if (m_jobTimerWasActive)
        m_jobTimer.start();
    if (m_queueTimerWasActive)
        m_queueTimer.start();
}

void Scheduler::dueNow()
{
    QTimer::singleShot(0, this, [this] {
        // A running tick has its timer stopped; a stopped scheduler has both.
        if (m_jobTimer.isActive())
            JobTimerTimer();
        if (m_queueTimer.isActive() && m_ctx.SendQueue.Count() > 0)
            QueueTimerTimer();
    });
}

void Scheduler::AddToQueue(TJobItem *job)
{
    TJobQueue &queue = m_ctx.SendQueue;
    const bool queued = queue.Enqueue(job);
    if (queued && !AlertLink::groupKeyOf(*job).isEmpty()) {
        // A page goes ahead of the ordinary calls waiting, behind the call in
        // progress and the pages queued before it.
        int place = 0;
        while (place < queue.Count() - 1
               && (queue.Items(place) == m_ctx.CurrentItem || !AlertLink::groupKeyOf(*queue.Items(place)).isEmpty()))
            ++place;
        queue.Items(queue.Count() - 1)->SetIndex(place);
    }
    m_ctx.WriteLog(job, queued ? Scheduler::tr(TextQueued) : Scheduler::tr(TextQueueRefused));
}

void Scheduler::JobTimerTimer()
{
    m_jobTimer.stop();
    if (m_ctx.Terminated())
        return;
    try {
        const TDateTime now = Now();
        TJob &outbox = m_ctx.OutboxJobs;
        noticeClockGoingBack(now);
        int n = outbox.Count();
        for (int i = 0; i < n; ++i) {
            TJobItem *item = outbox.Items(i);
            if (item->ExitCode != jeNone)
                continue;
            if (now > item->EndTime) {
                item->ExitCode = jeTimeout;
                m_ctx.WriteLog(item, Scheduler::tr(TextTimedOut));
            } else if (item->StartTime <= now && item->NextTime <= now && item->Status == jsStart) {
                // The slot is used up even when the queue refuses the copy,
                // and so is every slot the job missed: one call, then on in
                // its rhythm.
                item->StepNextTime(now);
                AddToQueue(item);
                m_ctx.RefreshView();
            }
        }
        for (int k = 0; k < n;) {
            TJobItem *item = outbox.Items(k);
            if (item->ExitCode != jeNone) {
                item->SetJob(&m_ctx.SentJobs);
                m_ctx.RefreshView();
                --n;
            } else {
                ++k;
            }
        }
    } catch (const std::exception &e) {
        m_ctx.ShowStatus(errorText(e));
    }
    m_jobTimer.start();
}

void Scheduler::noticeClockGoingBack(TDateTime now)
{
    const TDateTime previous = m_lastTick;
    m_lastTick = now;
    if (previous == 0 || now >= previous - ClockBackTolerance / SecondsPerDay)
        return;
    // The wall clock went back (set by hand, a time-zone or daylight-saving
    // change): a job called before it would wait for the time it had reached.
    int moved = 0;
    for (TJobItem *item : m_ctx.OutboxJobs)
        if (item->ExitCode == jeNone && item->PullNextTimeBack(now))
            ++moved;
    qCWarning(lcSchedule).noquote()
        << QStringLiteral("the clock went back by %1 s (from %2 to %3); next call brought back for %4 job(s)")
               .arg(qRound64((previous - now) * SecondsPerDay))
               .arg(DateTimeText(previous), DateTimeText(now))
               .arg(moved);
}

void Scheduler::QueueTimerTimer()
{
    m_queueTimer.stop();
    if (m_ctx.Terminated())
        return;
    bool dispatched = false;
    try {
        TJobQueue &queue = m_ctx.SendQueue;
        while (queue.Count() > 0 && !m_ctx.Terminated() && !m_held) {
            dispatched = true;
            TJobItem *item = queue.Items(0);
            if (item->Status == jsStart) {
                TJobItem *job = item->Parent();
                m_ctx.WriteLog(job, Scheduler::tr(TextCallStarted));
                if (job)
                    ++job->CallCount;
                m_engine.CallQueueItem(item);
                if (m_ctx.Terminated())
                    return; // the timer stays off; nothing is copied back
                if (queue.IndexOf(item) < 0)
                    continue; // already gone from the queue: nothing left to copy
                // The job is looked up again: it may have been freed during
                // the call, which leaves the copy without a parent. The call's
                // lines reached it as they were written.
                job = item->Parent();
                m_ctx.WriteLog(job, Scheduler::tr(TextCallEnded));
            }
            if (const int index = queue.IndexOf(item); index >= 0)
                queue.Delete(index);
            m_ctx.RefreshView();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        m_lastDispatchError.clear();
    } catch (const std::exception &e) {
        // The item stays at the head and is taken again at the next tick. A
        // call that cannot even start must not go unnoticed: the error shows
        // on the status line, and the log says it once until it changes.
        const QString text = errorText(e);
        m_ctx.ShowStatus(text);
        if (text != m_lastDispatchError)
            qCWarning(lcSchedule).noquote() << "the call could not start:" << text;
        m_lastDispatchError = text;
    }
    m_queueTimer.start();
    // A dispatch that called someone took its time, and the dispatcher's next
    // tick is now out of step with the scheduler's: at rest the two would wake
    // the program at two moments of every second from then on. The
    // scheduler's tick looks at the clock, so when within the second it comes
    // carries no meaning: it is put back in step, its next tick coming at most
    // one interval later than it would have, once.
    if (dispatched && m_jobTimer.isActive())
        m_jobTimer.start();
}

bool Scheduler::idle() const
{
    if (m_ctx.SendQueue.Count() > 0 || m_ctx.CurrentItem || m_engine.IsCalling())
        return false;
    // A job with a result still waits for the next scheduler tick to move it
    // to SentJobs; a run that ended now would save it in the wrong folder.
    for (const TJobItem *job : m_ctx.OutboxJobs)
        if ((job->Status == jsStart && job->ExitCode == jeNone) || job->ExitCode != jeNone)
            return false;
    return true;
}

void Scheduler::logEndOfRun()
{
    m_notCalled.clear();
    for (TJobItem *copy : m_ctx.SendQueue) {
        TJobItem *job = copy->Parent();
        if (!job)
            continue;
        if (copy == m_ctx.CurrentItem) {
            // The call's lines so far are in the job's log already.
            m_ctx.WriteLog(job, Scheduler::tr(TextCutOffAtEnd));
        } else if (copy->Status == jsStart) {
            m_ctx.WriteLog(job, Scheduler::tr(TextNotCalledAtEnd));
            m_notCalled.emplace_back(job);
        }
    }
}

void Scheduler::withdrawEndOfRunLog()
{
    const QString line = Scheduler::tr(TextNotCalledAtEnd);
    for (const TJobItemRef &job : m_notCalled)
        if (job && !job->Log.isEmpty() && job->Log.last().toString().endsWith(line))
            job->Log.removeLast();
    m_notCalled.clear();
}
