#include "jobsaver.h"

#include "context.h"
#include "jobfile.h"
#include "jobjournal.h"
#include "jobsidecar.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>


Q_LOGGING_CATEGORY(lcSave, "quorlin.save")

namespace {
constexpr int FirstRetryMs = 1000;
constexpr int LongestRetryMs = 60000;
} // namespace

struct JobSaver::Snapshot
{
    QString fileName;
    QByteArray jobFile;
    // What the sidecar keeps of each job, in folder order; the sidecar itself
    // (a hash of each job's fields) is built on the save thread from the job
    // file's content read back, which gives the same fields.
    struct Kept
    {
        QString reference;
        QVariantMap extra;
        TWaveMessages messages;
    };
    std::vector<Kept> outbox, sent;
    TJobProp config;
    bool sidecarBuilt = false;
    QByteArray sidecar;
    FileStamp stamp;  // the file as this run last read or wrote it
    quint64 sequence = 0; // the journal's last record that the snapshot holds
};

struct JobSaver::Outcome
{
    bool ok = false;
    QString text;       // the failure as the user sees it
    QString withReason; // the failure with the system's reason
    FileStamp stamp;    // the file as written (or as found when keeping another program's copy)
    quint64 sequence = 0;
    int jobs = 0;
};

JobSaver::JobSaver(Context &ctx, QString fileName, QObject *parent)
    : QObject(parent)
    , m_ctx(ctx)
    , m_fileName(std::move(fileName))
    , m_journal(std::make_unique<JobJournal>(ctx, m_fileName))
    , m_outcome(std::make_shared<Outcome>())
{
    m_ctx.Journal = m_journal.get();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &JobSaver::saveInBackground);
    connect(&m_ctx, &Context::jobsChanged, this, &JobSaver::changed);
}

JobSaver::~JobSaver()
{
    waitForBackground();
    if (m_ctx.Journal == m_journal.get())
        m_ctx.Journal = nullptr;
}

QString JobSaver::keptName(const QString &fileName, const QDateTime &when)
{
    // With "jobs.job" the result is "jobs.<time>.job", and if that exists "jobs.<time>-2.job",
    // then "-3", until a free name is found.
    const QFileInfo info(fileName);
    const QString stem = info.dir().filePath(info.completeBaseName()) + u'.' + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    QString name = stem + suffix;
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = stem + u'-' + QString::number(n) + suffix;
    return name;
}

void JobSaver::noteRead()
{
    m_stamp = FileStamp::of(m_fileName);
    m_dirty = false;
    m_timer.stop();
}

QString JobSaver::openJournal()
{
    const JobJournal::ReplayResult result = m_journal->replay();
    if (result.applied > 0)
        m_ctx.JobsChanged(); // the job file does not hold them yet
    // The log has the details.
    if (!result.warning.isEmpty())
        m_ctx.ShowStatus(tr("ジョブのジャーナルの一部を適用できませんでした。ログを確認してください"));
    return result.warning;
}

void JobSaver::changed()
{
    m_dirty = true;
    // A burst of changes is one write: the first change sets the time, and
    // during a pause after a failure the retry is already set. A change
    // during a save is saved once that save is done.
    if (m_stopped || m_worker || m_timer.isActive())
        return;
    m_timer.start(m_delayMs);
}

void JobSaver::stop()
{
    m_stopped = true;
    m_timer.stop();
    waitForBackground();
}

void JobSaver::waitForBackground()
{
    if (!m_worker)
        return;
    m_worker->wait();
    backgroundDone();
}

namespace {
// The file written by another program since this run saw it is kept under a dated name.
void keepOtherCopy(const QString &fileName, FileStamp &stamp)
{
    const FileStamp now = FileStamp::of(fileName);
    if (!now.exists || now == stamp)
        return;
    // Copied, not moved: should this run's save fail, the other program's
    // file is still where it was.
    const QString kept = JobSaver::keptName(fileName, QDateTime::currentDateTime());
    QFile other(fileName);
    if (other.copy(kept)) {
        qCWarning(lcSave).noquote() << "the job file" << fileName
                                    << "was replaced or changed by another program while this run had it open;"
                                    << "that copy is kept as" << kept << "and this run's jobs are saved in its place";
        stamp = now;
    } else {
        qCWarning(lcSave).noquote() << "the job file" << fileName
                                    << "was replaced or changed by another program while this run had it open,"
                                    << "and that copy cannot be kept as" << kept << ":" << other.errorString();
    }
}
} // namespace

JobSaver::Snapshot JobSaver::takeSnapshot(bool withSidecar)
{
    Snapshot snapshot;
    snapshot.fileName = m_fileName;
    snapshot.sequence = m_journal->lastSequence();
    snapshot.stamp = m_stamp;
    snapshot.jobFile = JobFile::Serialize(m_ctx.OutboxJobs, m_ctx.SentJobs);
    if (withSidecar) {
        snapshot.sidecar = JobSidecar::serialize(m_ctx);
        snapshot.sidecarBuilt = true;
        return snapshot;
    }
    snapshot.config = m_ctx.Config;
    const std::pair<const TJob *, std::vector<Snapshot::Kept> *> lists[] = {{&m_ctx.OutboxJobs, &snapshot.outbox},
                                                                             {&m_ctx.SentJobs, &snapshot.sent}};
    for (const auto &[list, kept] : lists) {
        kept->reserve(size_t(list->Count()));
        // A job keeps the reference it is saved with from then on.
        for (TJobItem *job : *list)
            kept->push_back({JobSidecar::ensureReference(*job), job->Extra, job->WaveMessages});
    }
    return snapshot;
}

QByteArray JobSaver::sidecarOf(const Snapshot &snapshot)
{
    // The jobs as the job file's content holds them, with what the sidecar keeps.
    Context jobs;
    jobs.Config = snapshot.config;
    JobFile::Deserialize(snapshot.jobFile, jobs.OutboxJobs, jobs.SentJobs);
    const std::pair<TJob *, const std::vector<Snapshot::Kept> *> lists[] = {{&jobs.OutboxJobs, &snapshot.outbox},
                                                                             {&jobs.SentJobs, &snapshot.sent}};
    for (const auto &[list, kept] : lists) {
        for (int i = 0; i < list->Count() && size_t(i) < kept->size(); ++i) {
            TJobItem *job = list->Items(i);
            job->Reference = (*kept)[size_t(i)].reference;
            job->Extra = (*kept)[size_t(i)].extra;
            job->WaveMessages = (*kept)[size_t(i)].messages;
        }
    }
    return JobSidecar::serialize(jobs);
}

JobSaver::Outcome JobSaver::writeSnapshot(const Snapshot &snapshot)
{
    Outcome outcome;
    outcome.sequence = snapshot.sequence;
    outcome.stamp = snapshot.stamp;
    keepOtherCopy(snapshot.fileName, outcome.stamp);
    try {
        JobFile::WriteContent(snapshot.jobFile, snapshot.fileName);
    } catch (const std::exception &e) {
        outcome.text = errorText(e);
        outcome.withReason = errorTextWithReason(e);
        return outcome;
    }
    JobSidecar::writeContent(snapshot.sidecarBuilt ? snapshot.sidecar : sidecarOf(snapshot), snapshot.fileName);
    outcome.stamp = FileStamp::of(snapshot.fileName);
    outcome.ok = true;
    return outcome;
}

void JobSaver::saveInBackground()
{
    if (m_stopped || !m_dirty || m_ctx.Terminated() || m_worker)
        return;
    // The snapshot is taken here, between two events; the worker only writes bytes.
    Snapshot snapshot = takeSnapshot(false);
    const int jobs = m_ctx.OutboxJobs.Count() + m_ctx.SentJobs.Count();
    m_dirty = false;
    auto outcome = m_outcome;
    m_worker = QThread::create([snapshot = std::move(snapshot), outcome, jobs] {
        QElapsedTimer clock;
        clock.start();
        *outcome = writeSnapshot(snapshot);
        outcome->jobs = jobs;
        if (outcome->ok)
            qCDebug(lcSave).noquote() << "saved" << jobs << "jobs in" << clock.elapsed() << "ms (on the save thread)";
    });
    connect(m_worker, &QThread::finished, this, &JobSaver::backgroundDone);
    m_worker->start();
}

void JobSaver::backgroundDone()
{
    if (!m_worker)
        return; // already handled by waitForBackground
    QThread *worker = m_worker;
    m_worker = nullptr;
    worker->wait();
    worker->deleteLater();
    const Outcome outcome = *m_outcome;
    if (!outcome.ok)
        m_dirty = true; // the changes are still to be saved
    finish(outcome, Report::FirstOfSeries, -1);
    if (outcome.ok && m_dirty && !m_stopped && !m_timer.isActive())
        m_timer.start(m_delayMs);
}

bool JobSaver::finish(const Outcome &outcome, Report report, qint64 ms)
{
    m_stamp = outcome.stamp;
    if (!outcome.ok) {
        m_retryMs = m_retryMs == 0 ? FirstRetryMs : qMin(m_retryMs * 2, LongestRetryMs);
        qCWarning(lcSave).noquote() << "the job file" << m_fileName << "was not saved:" << outcome.withReason
                                    << "- the file is left as it was, without this run's changes since the last save;"
                                    << "trying again in" << m_retryMs / 1000 << "s";
        // The status line holds it until the next text; a message box comes once.
        m_ctx.ShowStatus(outcome.text);
        if (report == Report::Always || (report == Report::FirstOfSeries && !m_failureReported)) {
            m_failureReported = true;
            m_ctx.ReportError(outcome.text);
        }
        if (!m_stopped)
            m_timer.start(m_retryMs);
        return false;
    }
    // The save holds these records now.
    m_journal->dropThrough(outcome.sequence);
    if (ms >= 0)
        qCDebug(lcSave).noquote() << "saved" << outcome.jobs << "jobs in" << ms << "ms";
    if (m_retryMs != 0)
        qCInfo(lcSave).noquote() << "the job file" << m_fileName << "is saved again";
    m_retryMs = 0;
    m_failureReported = false;
    return true;
}

bool JobSaver::save(Report report)
{
    m_timer.stop();
    waitForBackground();
    m_timer.stop();
    QElapsedTimer clock;
    clock.start();
    const Snapshot snapshot = takeSnapshot(true);
    Outcome outcome = writeSnapshot(snapshot);
    outcome.jobs = m_ctx.OutboxJobs.Count() + m_ctx.SentJobs.Count();
    m_dirty = !outcome.ok;
    return finish(outcome, report, clock.elapsed());
}
