#include "jobservice.h"

#include "jobsidecar.h"
#include "textcodec.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcJobs, "quorlin.jobs")

namespace {

const char *const LogStatusStopped = QT_TRANSLATE_NOOP("JobService", "状態を「停止」に変更しました");
const char *const LogCallCut = QT_TRANSLATE_NOOP("JobService", "通話中の電話を切断しました");

QString translated(const char *source)
{
    return QCoreApplication::translate("JobService", source);
}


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
    f.CallInterval = minutesToSeconds(p.CallInterval, "CallInterval");
    f.OffHookTimeOut = int32_t(p.OffHookTimeout);
    f.EndTime = checkedDate(p.EndTime, "EndTime");
    f.Status = TJobStatus(p.Status);
    f.NumberList = fromCommaText(checkedText(p.NumberList, "NumberList"));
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
    if (m_jobStarted && job->Status == jsStart)
        m_jobStarted(job);
    return job;
}

bool JobService::editJob(int32_t id, const JobItemParams &params)
{
    TJobItem *job = m_ctx.OutboxJobs.FindByID(id);
    if (!job)
        return false;
    setFields(*job, convert(params));
    m_ctx.JobsChanged(); // edited in place: no list change tells the saver
    if (m_jobStarted && job->Status == jsStart)
        m_jobStarted(job);
    return true;
}

bool JobService::stopJob(int32_t id)
{
    TJobItem *job = m_ctx.OutboxJobs.FindByID(id);
    if (!job || job->Status == jsStop)
        return false;
    job->Status = jsStop;
    m_ctx.WriteLog(job, translated(LogStatusStopped));
    if (m_ctx.CurrentItem && m_ctx.CurrentItem->Parent() == job) {
        if (m_requestCancel)
            m_requestCancel();
        else
            qCWarning(lcJobs) << "no call engine to cancel the call of job" << id;
        m_ctx.WriteLog(job, translated(LogCallCut));
    }
    // A queued copy carries the stop so that the dispatcher leaves it uncalled.
    for (TJobItem *item : m_ctx.SendQueue)
        if (item->Parent() == job)
            item->Status = jsStop;
    return true;
}

bool JobService::finishJob(int32_t id, TJobExitCode code, const QString &logLine)
{
    TJobItem *job = m_ctx.OutboxJobs.FindByID(id);
    if (!job)
        return false;
    stopJob(id);
    m_ctx.WriteLog(job, logLine);
    job->ExitCode = code;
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
    job->SpeechMessage += AnsiString(added);
    job->KeepSpeechText(whole);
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

QVariantList JobService::list(const QString &folder)
{
    QList<const TJob *> lists;
    if (folder.isEmpty())
        lists = {&m_ctx.OutboxJobs, &m_ctx.SentJobs};
    else if (folder == QLatin1String("outbox"))
        lists = {&m_ctx.OutboxJobs};
    else if (folder == QLatin1String("sent"))
        lists = {&m_ctx.SentJobs};
    else if (folder == QLatin1String("queue"))
        lists = {&m_ctx.SendQueue};
    else
        throw QuorlinError(QStringLiteral("no folder %1: outbox, sent or queue").arg(folder));
    QVariantList result;
    for (const TJob *jobs : lists)
        for (TJobItem *job : *jobs)
            result.append(describe(*job, false));
    return result;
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
        // Outbox IDs are never given twice in a run: a job that carries this one
        // as its former ID is the job that had it.
        for (TJobItem *job : m_ctx.SentJobs)
            if (job->FormerID() == id)
                return job;
        return nullptr;
    }
    return JobSidecar::findByReference(m_ctx, idOrReference);
}
