/*
 * Turns the context's change signals into delayed saves of the job file. The first change marks
 * the lists dirty and starts a one-shot timer; when it fires, the save either waits for a running
 * call or goes through save(), which also serves direct requests. save() sets aside a file changed
 * from outside, writes, then takes a new stamp or, on failure, starts a retry with a growing
 * delay. noteRead() has to follow a load, so that the stamp describes the file the lists came
 * from.
 */
#include "jobsaver.h"

#include "context.h"
#include "jobfile.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>


Q_LOGGING_CATEGORY(lcSave, "quorlin.save")

namespace {
constexpr int FirstRetryMs = 1000;
constexpr int LongestRetryMs = 60000;
} // namespace

JobSaver::JobSaver(Context &ctx, QString fileName, QObject *parent)
    : QObject(parent)
    , m_ctx(ctx)
    , m_fileName(std::move(fileName))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &JobSaver::saveInBackground);
    connect(&m_ctx, &Context::jobsChanged, this, &JobSaver::changed);
}

JobSaver::~JobSaver() = default;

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

void JobSaver::changed()
{
    // Set even when no timer is started below, so that the save already pending finds work to do.
    m_dirty = true;
    // A burst of changes is one write: the first change sets the time, and
    // during a pause after a failure the retry is already set.
    if (m_stopped || m_waitingForCall || m_timer.isActive())
        return;
    m_timer.start(m_delayMs);
}

void JobSaver::stop()
{
    m_stopped = true;
    m_waitingForCall = false;
    m_timer.stop();
}

void JobSaver::callEnded()
{
    if (!m_waitingForCall)
        return;
    m_waitingForCall = false;
    // After the call's own handling has returned to the event loop.
    QTimer::singleShot(0, this, &JobSaver::saveInBackground);
}

void JobSaver::saveInBackground()
{
    if (m_stopped || !m_dirty || m_ctx.Terminated())
        return;
    // A save takes its time (and the disk's): never inside a call's timing.
    if (m_busy && m_busy()) {
        // While this is set, changed() starts no timer; callEnded() has to clear it for the
        // waiting save to run.
        m_waitingForCall = true;
        return;
    }
    save(Report::FirstOfSeries);
}

void JobSaver::keepOtherCopy()
{
    const FileStamp now = FileStamp::of(m_fileName);
    if (!now.exists || now == m_stamp)
        return;
    // Copied, not moved: should this run's save fail, the other program's
    // file is still where it was.
    const QString kept = keptName(m_fileName, QDateTime::currentDateTime());
    QFile other(m_fileName);
    if (other.copy(kept)) {
        qCWarning(lcSave).noquote() << "the job file" << m_fileName
                                    << "was replaced or changed by another program while this run had it open;"
                                    << "that copy is kept as" << kept << "and this run's jobs are saved in its place";
        // The copied state now counts as known, so a retry after a failed write does not keep the
        // same content a second time.
        m_stamp = now;
    } else {
        qCWarning(lcSave).noquote() << "the job file" << m_fileName
                                    << "was replaced or changed by another program while this run had it open,"
                                    << "and that copy cannot be kept as" << kept << ":" << other.errorString();
    }
}

bool JobSaver::save(Report report)
{
    m_timer.stop();
    // Has to come before the write, which replaces the content that would be copied.
    keepOtherCopy();
    QElapsedTimer clock;
    clock.start();
    try {
        JobFile::Write(m_ctx, m_fileName);
    } catch (const std::exception &e) {
        // A direct save may start with clean lists; without this its retry would stop at the dirty
        // check in saveInBackground().
        m_dirty = true;
        // Successive failures wait 1, 2, 4, 8, 16 and 32 s, then 60 s each, as 64 is capped.
        m_retryMs = m_retryMs == 0 ? FirstRetryMs : qMin(m_retryMs * 2, LongestRetryMs);
        const QString text = errorText(e);
        qCWarning(lcSave).noquote() << "the job file" << m_fileName << "was not saved:" << errorTextWithReason(e)
                                    << "- the file is left as it was, without this run's changes since the last save;"
                                    << "trying again in" << m_retryMs / 1000 << "s";
        // The status line holds it until the next text; a message box comes once.
        m_ctx.ShowStatus(text);
        // Report::Never leaves the flag alone, so a later background failure of the same series
        // still reaches the operator.
        if (report == Report::Always || (report == Report::FirstOfSeries && !m_failureReported)) {
            m_failureReported = true;
            m_ctx.ReportError(text);
        }
        if (!m_stopped)
            m_timer.start(m_retryMs);
        return false;
    }
    // Taken again after the run's own write, which would otherwise look like another program's
    // change at the next save.
    m_stamp = FileStamp::of(m_fileName);
    m_dirty = false;
    qCDebug(lcSave).noquote() << "saved" << m_ctx.OutboxJobs.Count() + m_ctx.SentJobs.Count() << "jobs in"
                              << clock.elapsed() << "ms";
    if (m_retryMs != 0)
        qCInfo(lcSave).noquote() << "the job file" << m_fileName << "is saved again";
    m_retryMs = 0;
    m_failureReported = false;
    return true;
}
