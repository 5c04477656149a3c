#include "jobservice.h"

#include "datetime.h"
#include "jobjournal.h"
#include "jobsidecar.h"
#include "numbercheck.h"
#include "textcodec.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcJobs, "quorlin.jobs")

namespace {

const char *const LogStatusStopped = QT_TRANSLATE_NOOP("JobService", "状態を「停止」に変更しました");
const char *const LogCallCut = QT_TRANSLATE_NOOP("JobService", "通話中の電話を切断しました");


// Minutes as the seconds a job field holds; refused when the field cannot hold them.
int32_t minutesToSeconds(uint32_t minutes, const char *name)
{
    const uint64_t seconds = uint64_t(minutes) * 60u;
    if (seconds > uint64_t(std::numeric_limits<int32_t>::max()))
        throw QuorlinError(QStringLiteral("%1 of %2 minutes is too large: at most %3 minutes")
                               .arg(QLatin1String(name))
                               .arg(minutes)
                               .arg(std::numeric_limits<int32_t>::max() / 60));
    return int32_t(seconds);
}

// The longest text a client may store in a job. The bus carries messages of
// hundreds of megabytes; a job's texts are logged, saved, shown and spoken,
// and nothing useful is that long (an hour of speech is some 40,000 characters).
constexpr qsizetype MaxTextLength = 65536;

const QString &checkedText(const QString &text, const char *name)
{
    if (text.size() > MaxTextLength)
        throw QuorlinError(QStringLiteral("%1 is too long: %2 characters, at most %3")
                               .arg(QLatin1String(name))
                               .arg(text.size())
                               .arg(MaxTextLength));
    return text;
}

TDateTime checkedDate(TDateTime value, const char *name)
{
    // A NaN or infinite time would never compare as due, so the job would silently never be called.
    if (!std::isfinite(value))
        throw QuorlinError(QStringLiteral("%1 is not a date-time").arg(QLatin1String(name)));
    return value;
}

const QString OriginKey = QStringLiteral("origin");
// When a job was first found finished (removeFinished), ISO 8601.
const QString FinishedKey = QStringLiteral("finishedAt");

} // namespace

struct JobService::Fields
{
    QString Comment;
    TDateTime StartTime;
    int32_t CallInterval;
    int32_t OffHookTimeOut;
    TDateTime EndTime;
    TJobStatus Status;
    AnsiStringList NumberList;
    QString SpeechMessage;
    int32_t OpenningInterval;
    int32_t OpenningCount;
    AnsiString EndingMailAddress;
};

// A job's fields as they are stored, to put back exactly when a change cannot be stored.
struct JobService::Stored
{
    AnsiString comment;
    TDateTime startTime;
    int32_t callInterval;
    int32_t offHookTimeOut;
    TDateTime endTime;
    TJobStatus status;
    AnsiStringList numberList;
    AnsiString speechMessage;
    int32_t openningInterval;
    int32_t openningCount;
    AnsiString endingMailAddress;
    bool specializeOpenning;
    bool enableEndingNotice;
    QVariantMap extra; // the sender's own texts among them
};

JobService::Stored JobService::storedOf(const TJobItem &job)
{
    return {job.Comment,          job.StartTime,       job.CallInterval,       job.OffHookTimeOut, job.EndTime,
            job.Status,           job.NumberList,      job.SpeechMessage,      job.OpenningInterval, job.OpenningCount,
            job.EndingMailAddress, job.SpecializeOpenning, job.EnableEndingNotice, job.Extra};
}

void JobService::restore(TJobItem &job, const Stored &stored)
{
    job.Comment = stored.comment;
    job.StartTime = stored.startTime;
    job.CallInterval = stored.callInterval;
    job.OffHookTimeOut = stored.offHookTimeOut;
    job.EndTime = stored.endTime;
    job.Status = stored.status;
    job.NumberList = stored.numberList;
    job.SpeechMessage = stored.speechMessage;
    job.OpenningInterval = stored.openningInterval;
    job.OpenningCount = stored.openningCount;
    job.EndingMailAddress = stored.endingMailAddress;
    job.SpecializeOpenning = stored.specializeOpenning;
    job.EnableEndingNotice = stored.enableEndingNotice;
    job.Extra = stored.extra;
}

void JobService::store(const QList<const TJobItem *> &changed, const QStringList &removed)
{
    if (!m_ctx.Journal || (changed.isEmpty() && removed.isEmpty()))
        return;
    QString why;
    if (!m_ctx.Journal->commit(changed, &why, removed)) {
        qCWarning(lcJobs).noquote() << "a change of the jobs could not be stored:" << why;
        throw JobNotStored(QStringLiteral("the change could not be stored: %1").arg(why), why);
    }
}

JobService::JobService(Context &ctx)
    : m_ctx(ctx)
{
}

JobService::Fields JobService::convert(const JobItemParams &p)
{
    if (p.Status < jsStart || p.Status > jsStop)
        throw QuorlinError(QStringLiteral("Status %1 is not a job status: 0 start, 1 pause, 2 stop").arg(p.Status));
    if (p.OffHookTimeout > uint32_t(std::numeric_limits<int32_t>::max()))
        throw QuorlinError(QStringLiteral("OffHookTimeout of %1 seconds is too large").arg(p.OffHookTimeout));
    Fields f;
    // A character that the code page cannot hold is stored as "?", the text as sent beside it.
    f.Comment = checkedText(p.Comment, "Comment");
    f.StartTime = checkedDate(p.StartTime, "StartTime");
    // A job without a name is named by its start, in the running program's language.
    if (f.Comment.isEmpty())
        f.Comment = DateTimeText(f.StartTime);
    f.CallInterval = minutesToSeconds(p.CallInterval, "CallInterval");
    f.OffHookTimeOut = int32_t(p.OffHookTimeout);
    f.EndTime = checkedDate(p.EndTime, "EndTime");
    f.Status = TJobStatus(p.Status);
    const QStringList numbers = fromCommaText(checkedText(p.NumberList, "NumberList"));
    if (const QString why = NumberCheck::problemOf(numbers); !why.isEmpty())
        throw QuorlinError(QStringLiteral("NumberList holds a text that is no number: ") + why);
    f.NumberList = numbers;
    f.SpeechMessage = checkedText(p.SpeechMessage, "SpeechMessage");
    f.OpenningInterval = minutesToSeconds(p.OpenningInterval, "OpenningInterval");
    f.OpenningCount = p.OpenningCount;
    f.EndingMailAddress = checkedText(p.EndingMailAddress, "EndingMailAddress");
    return f;
}

void JobService::setFields(TJobItem &job, const Fields &f)
{
    job.SetCommentText(f.Comment);
    job.StartTime = f.StartTime;
    job.CallInterval = f.CallInterval;
    job.OffHookTimeOut = f.OffHookTimeOut;
    job.EndTime = f.EndTime;
    job.Status = f.Status;
    job.NumberList = f.NumberList;
    job.SetSpeechText(f.SpeechMessage);
    job.SpecializeOpenning = f.OpenningCount != 0;
    job.OpenningInterval = f.OpenningInterval;
    job.OpenningCount = f.OpenningCount;
    job.EnableEndingNotice = !f.EndingMailAddress.isEmpty();
    job.EndingMailAddress = f.EndingMailAddress;
}

JobItemParams JobService::creationDefaults(TDateTime start) const
{
    const TJobDefaults d = TJobDefaults::Of(m_ctx.Config, start);
    JobItemParams p;
    p.StartTime = d.StartTime;
    p.EndTime = d.EndTime;
    // A client gives the interval in minutes: the settings' seconds, in whole minutes.
    p.CallInterval = uint32_t(qMax(d.CallInterval, 0) / 60);
    p.OffHookTimeout = uint32_t(qMax(d.OffHookTimeOut, 0));
    p.Status = jsStop;
    return p;
}

void JobService::checkClientBounds(const JobItemParams &p, TDateTime now) const
{
    const TJobProp &c = m_ctx.Config;
    const auto refuse = [](const QString &why) { throw QuorlinError(why); };
    if (p.OffHookTimeout < 1 || p.OffHookTimeout > uint32_t(qMax(1, c.HttpMaxAnswerTimeout)))
        refuse(QStringLiteral("'answerTimeout' of %1 seconds is out of range: 1 to %2 seconds (Config_HttpMaxAnswerTimeout)")
                   .arg(p.OffHookTimeout)
                   .arg(qMax(1, c.HttpMaxAnswerTimeout)));
    if (p.SpeechMessage.size() > qMax(0, c.HttpMaxMessageLength))
        refuse(QStringLiteral("'message' is too long: %1 characters, at most %2 (Config_HttpMaxMessageLength)")
                   .arg(p.SpeechMessage.size())
                   .arg(qMax(0, c.HttpMaxMessageLength)));
    const qsizetype numbers = fromCommaText(p.NumberList).size();
    if (numbers > qMax(1, c.HttpMaxNumbers))
        refuse(QStringLiteral("'numbers' holds %1 numbers, at most %2 (Config_HttpMaxNumbers)").arg(numbers).arg(qMax(1, c.HttpMaxNumbers)));
    if (p.CallInterval < 1)
        refuse(QStringLiteral("'interval' must be at least 1 minute"));
    if (p.OpenningCount < 0 || p.OpenningCount > MaxOpeningCount)
        refuse(QStringLiteral("'openingCount' of %1 is out of range: 0 to %2").arg(p.OpenningCount).arg(MaxOpeningCount));
    if (p.OpenningCount > 0 && p.OpenningInterval < 1)
        refuse(QStringLiteral("'openingInterval' must be at least 1 minute when 'openingCount' is given"));
    const TDateTime latestEnd = toTDateTime(fromTDateTime(now).addYears(1));
    if (!std::isfinite(p.EndTime) || p.EndTime > latestEnd)
        refuse(QStringLiteral("'end' must be at most a year ahead: %1 at the latest").arg(IsoDateTimeText(latestEnd)));
}

TJobItem *JobService::addJob(const JobItemParams &params, const QString &origin, const std::optional<AlertLink> &alert)
{
    // Checked before the job exists, so a refused call neither adds a job nor uses up an ID.
    const Fields fields = convert(params);
    TJobItem *job = m_ctx.OutboxJobs.NewItem();
    setFields(*job, fields);
    if (!origin.isEmpty())
        job->Extra.insert(OriginKey, origin);
    if (alert)
        alert->writeTo(*job);
    JobSidecar::ensureReference(*job);
    try {
        store({job});
    } catch (const JobNotStored &) {
        // Nobody has seen the job yet: it goes as if it had never been.
        delete job;
        throw;
    }
    if (m_jobStarted && job->Status == jsStart)
        m_jobStarted(job);
    return job;
}

bool JobService::editJob(int32_t id, const JobItemParams &params)
{
    TJobItem *job = m_ctx.OutboxJobs.FindByID(id);
    if (!job)
        return false;
    const Fields fields = convert(params);
    const Stored before = storedOf(*job);
    setFields(*job, fields);
    try {
        store({job});
    } catch (const JobNotStored &) {
        restore(*job, before);
        throw;
    }
    m_ctx.JobsChanged(); // edited in place: no list change tells the saver
    if (m_jobStarted && job->Status == jsStart)
        m_jobStarted(job);
    return true;
}

void JobService::stopNow(TJobItem &job)
{
    job.Status = jsStop;
    m_ctx.WriteLog(&job, JobService::tr(LogStatusStopped));
    if (m_ctx.CurrentItem && m_ctx.CurrentItem->Parent() == &job) {
        if (m_requestCancel)
            m_requestCancel();
        else
            qCWarning(lcJobs) << "no call engine to cancel the call of job" << job.ID();
        m_ctx.WriteLog(&job, JobService::tr(LogCallCut));
    }
    // A queued copy carries the stop so that the dispatcher leaves it uncalled.
    for (TJobItem *item : m_ctx.SendQueue)
        if (item->Parent() == &job)
            item->Status = jsStop;
    m_ctx.JobsChanged(); // a full save holds the stop even when the commit fails
}

bool JobService::stopJob(int32_t id)
{
    TJobItem *job = m_ctx.OutboxJobs.FindByID(id);
    if (!job || job->Status == jsStop)
        return false;
    stopNow(*job);
    store({job});
    return true;
}

bool JobService::finishJob(int32_t id, TJobExitCode code, const QString &logLine)
{
    TJobItem *job = m_ctx.OutboxJobs.FindByID(id);
    if (!job)
        return false;
    if (job->Status != jsStop)
        stopNow(*job);
    m_ctx.WriteLog(job, logLine);
    job->ExitCode = code;
    m_ctx.JobsChanged();
    store({job}); // the stop and the result in one record
    return true;
}

void JobService::closeJob(TJobItem &job, TJobExitCode code, const QString &logLine)
{
    if (job.Job() == &m_ctx.OutboxJobs) {
        finishJob(job.ID(), code, logLine);
    } else {
        m_ctx.WriteLog(&job, logLine);
        job.ExitCode = code;
    }
    m_ctx.JobsChanged();
}

void JobService::setMessage(TJobItem &job, const QString &message)
{
    const QString &text = checkedText(message, "SpeechMessage");
    job.SetSpeechText(text);
    // The copy being called is one of the queue's: the engine reads its message each time it plays one.
    for (TJobItem *copy : m_ctx.SendQueue)
        if (copy->Parent() == &job)
            copy->SetSpeechText(text);
    m_ctx.JobsChanged();
}

bool JobService::stopJobByComment(const QString &comment)
{
    // Compared as code-page bytes. A text that the code page cannot hold
    // exactly would compare as its reduced form ("顧客😀" as "顧客?"), which
    // names another job as well: it names none.
    if (fromAnsi(toAnsi(comment)) != comment)
        return false;
    const AnsiString wanted = comment;
    for (TJobItem *job : m_ctx.OutboxJobs)
        if (job->Comment == wanted)
            return stopJob(job->ID());
    return false;
}

int32_t JobService::status(int32_t id) const
{
    const TJobItem *job = m_ctx.OutboxJobs.FindByID(id);
    return job ? int32_t(job->Status) : -1;
}

void JobService::appendMessage(int32_t id, const QString &message)
{
    TJobItem *job = m_ctx.OutboxJobs.FindByID(id);
    if (!job)
        throw QuorlinError(QStringLiteral("no job with ID %1 in the outbox").arg(id));
    // Checked as a whole: appending again and again must not grow it without end.
    const QString added = QStringLiteral("\r\n") + checkedText(message, "SpeechMessage");
    const QString whole = job->SpeechText() + added;
    if (whole.size() > MaxTextLength)
        throw QuorlinError(QStringLiteral("SpeechMessage of job %1 would be too long: at most %2 characters")
                               .arg(id)
                               .arg(MaxTextLength));
    // The message's own bytes stay as they are; only the new part is encoded.
    const AnsiString before = job->SpeechMessage;
    job->SpeechMessage += AnsiString(added);
    const QVariantMap extraBefore = job->Extra; // the sender's own text is kept there
    job->KeepSpeechText(whole);
    try {
        store({job});
    } catch (const JobNotStored &) {
        job->SpeechMessage = before;
        job->Extra = extraBefore;
        throw;
    }
    m_ctx.JobsChanged();
}

// ---- reading ----------------------------------------------------------------

QString JobService::folderName(const TJob &list, const Context &ctx)
{
    if (&list == &ctx.OutboxJobs)
        return QStringLiteral("outbox");
    if (&list == &ctx.SentJobs)
        return QStringLiteral("sent");
    if (&list == &ctx.SendQueue)
        return QStringLiteral("queue");
    return QString();
}

QString JobService::origin(const TJobItem &job)
{
    return job.Extra.value(OriginKey).toString();
}

bool JobService::isOpen(const TJobItem &job)
{
    return job.ExitCode == jeNone && job.Status != jsStop;
}

int JobService::openJobs(const QString &origin) const
{
    int n = 0;
    for (const TJobItem *job : m_ctx.OutboxJobs)
        if (JobService::origin(*job) == origin && isOpen(*job))
            ++n;
    return n;
}

int JobService::heldJobs(const QString &origin) const
{
    int n = 0;
    for (const TJobItem *job : m_ctx.OutboxJobs)
        if (JobService::origin(*job) == origin && job->ExitCode == jeNone)
            ++n;
    return n;
}

int JobService::removeFinished(const QString &origin, TDateTime now, int keepDays, int keepAtMost)
{
    QList<TJobItem *> finished;
    for (TJobItem *job : m_ctx.SentJobs) {
        if (JobService::origin(*job) != origin)
            continue;
        if (!job->Extra.contains(FinishedKey)) {
            job->Extra.insert(FinishedKey, IsoDateTimeText(now));
            m_ctx.JobsChanged();
        }
        finished << job;
    }
    const auto finishedAt = [](const TJobItem *job) {
        return QDateTime::fromString(job->Extra.value(FinishedKey).toString(), Qt::ISODateWithMs);
    };
    // Longest finished first; the list's order where the times are the same.
    std::stable_sort(finished.begin(), finished.end(),
                     [&](const TJobItem *a, const TJobItem *b) { return finishedAt(a) < finishedAt(b); });
    const QDateTime oldest = fromTDateTime(now).addDays(-qMax(0, keepDays));
    const qsizetype surplus = finished.size() - qMax(0, keepAtMost);
    int removed = 0;
    for (qsizetype i = 0; i < finished.size(); ++i) {
        TJobItem *job = finished.at(i);
        // Housekeeping nobody is answered for: the next full save holds it
        // (a kill before then brings the job back, to be removed again).
        if ((i < surplus || finishedAt(job) < oldest) && remove(*job, false))
            ++removed;
    }
    if (removed > 0)
        qCInfo(lcJobs) << removed << "finished jobs that came through" << origin << "removed";
    return removed;
}

bool JobService::removeJob(TJobItem &job)
{
    return remove(job, true);
}

bool JobService::remove(TJobItem &job, bool durable)
{
    const bool sent = job.Job() == &m_ctx.SentJobs;
    const bool outboxEnded = job.Job() == &m_ctx.OutboxJobs && (job.Status == jsStop || job.ExitCode != jeNone);
    if (!sent && !outboxEnded)
        return false;
    // A copy in the send queue (the one being called, or one the dispatcher
    // has yet to drop) still refers to it: as in the window, it stays until
    // the queue has let it go.
    for (const TJobItem *item : m_ctx.SendQueue)
        if (item->Parent() == &job)
            return false;
    if (durable)
        store({}, {JobSidecar::ensureReference(job)}); // raises before anything is removed
    delete &job; // leaves its list, which tells the saver
    return true;
}

QList<const TJob *> JobService::listsOf(const QString &folder) const
{
    if (folder.isEmpty())
        return {&m_ctx.OutboxJobs, &m_ctx.SentJobs};
    if (folder == QLatin1String("outbox"))
        return {&m_ctx.OutboxJobs};
    if (folder == QLatin1String("sent"))
        return {&m_ctx.SentJobs};
    if (folder == QLatin1String("queue"))
        return {&m_ctx.SendQueue};
    throw QuorlinError(QStringLiteral("no folder %1: outbox, sent or queue").arg(folder));
}

QVariantList JobService::list(const QString &folder)
{
    QVariantList result;
    for (const TJob *jobs : listsOf(folder))
        for (TJobItem *job : *jobs)
            result.append(describe(*job, false));
    return result;
}

JobService::ListPage JobService::listPage(const QString &folder, const QString &after, int limit)
{
    const QList<const TJob *> lists = listsOf(folder);
    if (limit < 1 || limit > MaxPageSize)
        throw QuorlinError(QStringLiteral("limit %1 is out of range: 1 to %2").arg(limit).arg(MaxPageSize));
    bool isNumber = false;
    const int32_t id = after.toInt(&isNumber);
    const auto referenceOf = [this](TJobItem &job) -> QString {
        TJobItem &source = job.Job() == &m_ctx.SendQueue && job.Parent() ? *job.Parent() : job;
        return JobSidecar::ensureReference(source);
    };
    ListPage page;
    // Where the page starts: after the job named, found by a plain scan (no
    // job is described before the page begins).
    bool started = after.isEmpty();
    TJobItem *last = nullptr;
    for (const TJob *jobs : lists) {
        for (TJobItem *job : *jobs) {
            if (!started) {
                started = (isNumber && job->ID() == id) || referenceOf(*job) == after;
                continue;
            }
            if (page.jobs.size() == limit) {
                page.next = referenceOf(*last);
                return page;
            }
            page.jobs.append(describe(*job, false));
            last = job;
        }
    }
    if (!started)
        throw QuorlinError(QStringLiteral("no job %1 in the listing to start after: it may have been removed; "
                                          "start again without 'after'").arg(after));
    return page;
}

QVariantMap JobService::describe(TJobItem &job, bool withLog)
{
    // A queued copy is described as the job it calls for, under the queue's ID.
    TJobItem &source = job.Job() == &m_ctx.SendQueue && job.Parent() ? *job.Parent() : job;
    QVariantMap m;
    m.insert(QStringLiteral("id"), job.ID());
    m.insert(QStringLiteral("reference"), JobSidecar::ensureReference(source));
    m.insert(QStringLiteral("folder"), job.Job() ? folderName(*job.Job(), m_ctx) : QString());
    m.insert(QStringLiteral("comment"), job.CommentText());
    m.insert(QStringLiteral("status"), int(job.Status));
    m.insert(QStringLiteral("statusName"), JobStatusIdent(job.Status));
    m.insert(QStringLiteral("exitCode"), int(job.ExitCode));
    m.insert(QStringLiteral("exitCodeName"), JobExitCodeIdent(job.ExitCode));
    m.insert(QStringLiteral("ended"), job.ExitCode != jeNone || job.Status == jsStop);
    m.insert(QStringLiteral("callCount"), job.CallCount);
    m.insert(QStringLiteral("numbers"), job.NumberList.toStringList());
    m.insert(QStringLiteral("message"), job.SpeechText());
    m.insert(QStringLiteral("startTime"), IsoDateTimeText(job.StartTime));
    m.insert(QStringLiteral("endTime"), IsoDateTimeText(job.EndTime));
    m.insert(QStringLiteral("nextTime"), IsoDateTimeText(job.NextTime));
    m.insert(QStringLiteral("extra"), source.Extra);
    if (withLog)
        m.insert(QStringLiteral("log"), job.Log.toStringList());
    return m;
}

TJobItem *JobService::find(const QString &idOrReference)
{
    bool isNumber = false;
    const int32_t id = idOrReference.toInt(&isNumber);
    if (isNumber) {
        if (TJobItem *job = m_ctx.OutboxJobs.FindByID(id))
            return job;
        // Outbox IDs are never given twice in a run: a job that left the outbox
        // with this ID is the job that had it. A job read from the file has
        // moved too, from the list of the read, with an ID of that list: it
        // is never found by a number, which would name an earlier run's job.
        for (TJobItem *job : m_ctx.SentJobs)
            if (job->FormerID() == id && job->FormerJob() == &m_ctx.OutboxJobs)
                return job;
        return nullptr;
    }
    return JobSidecar::findByReference(m_ctx, idOrReference);
}
