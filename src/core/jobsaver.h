#pragma once

#include "atomicfile.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class Context;
class JobJournal;
class QThread;

/**
 * Saves the job file of a run: soon after the jobs change (coalesced, so that
 * a burst of changes is one write), and at once when asked (the save at the
 * end of the run). Every save goes through JobFile::Write, so it is atomic.
 *
 * - A background save takes its snapshot on the event loop (the job file's
 *   and the sidecar's content, built in memory) and writes and syncs it on a
 *   worker thread, so a call goes on while it is written; a call never holds
 *   a save back. Changes during a save are saved by the next one.
 * - With a journal (JobJournal, beside the job file), a save that is on disk
 *   drops the journal's records that its snapshot holds.
 * - A failed save leaves the file as it was and is tried again after a pause
 *   that doubles from one second up to a minute. The first failure of a
 *   series is reported to the operator (Context::ReportError: a message box
 *   with windows); the later ones go to the log and the status line only.
 * - A job file that another program replaced or changed since this run read
 *   or wrote it is not overwritten without a word: it is first renamed to a
 *   dated name beside it ("Quorlin.YYYYMMDD-HHMMSS.job"), and the log says so.
 */
class JobSaver : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultDelayMs = 1000;

    JobSaver(Context &ctx, QString fileName, QObject *parent = nullptr);
    ~JobSaver() override;

    /**
     * The journal of the run's jobs (created with the saver): openJournal()
     * replays it once the job file is read; the doors make a change durable
     * with journal()->commit() before they answer.
     */
    JobJournal *journal() const { return m_journal.get(); }
    /**
     * Applies the journal to the jobs just read; a change it applies is saved
     * soon after. Returns what could not be applied (logged, and said on the
     * status line), or empty.
     */
    QString openJournal();
    /** How long after the first change of a burst the file is written. */
    void setDelayMs(int ms) { m_delayMs = ms; }

    /** The lists hold what the file holds now (just read): nothing to save, and the file's stamp is taken. */
    void noteRead();

    enum class Report {
        Always,        ///< a failure is reported to the operator
        FirstOfSeries, ///< only when no failure has been reported since the last good save
        Never,
    };
    /** Saves now. False when it failed (logged, reported as `report` says); the old file stays. */
    bool save(Report report);

    /** Changes not saved yet. */
    bool dirty() const { return m_dirty; }
    /** Background saves end (the run has saved for the last time). */
    void stop();
    /** Takes a snapshot now and writes it on a worker thread (the timer calls it); nothing when clean or saving. */
    void saveInBackground();
    /** A background save is being written. */
    bool saving() const { return m_worker != nullptr; }

    /** The name a replaced file is kept under: the file's name with the time before its suffix. */
    static QString keptName(const QString &fileName, const QDateTime &when);

private:
    void changed();
    void backgroundDone();
    void waitForBackground();
    struct Snapshot;
    struct Outcome;
    /** The lists as they are now; the sidecar's content is built now or (false) later on the save thread. */
    Snapshot takeSnapshot(bool withSidecar);
    static QByteArray sidecarOf(const Snapshot &snapshot);
    static Outcome writeSnapshot(const Snapshot &snapshot);
    bool finish(const Outcome &outcome, Report report, qint64 ms);

    Context &m_ctx;
    QString m_fileName;
    std::unique_ptr<JobJournal> m_journal;
    QThread *m_worker = nullptr;
    std::shared_ptr<Outcome> m_outcome;
    QTimer m_timer;
    int m_delayMs = DefaultDelayMs;
    int m_retryMs = 0;
    bool m_dirty = false;
    bool m_stopped = false;
    bool m_failureReported = false;
    QString m_lastFailure;
    FileStamp m_stamp;
};
