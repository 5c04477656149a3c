#pragma once

#include "atomicfile.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class Context;

/**
 * Saves the job file of a run: soon after the jobs change (coalesced, so that
 * a burst of changes is one write), and at once when asked (the save at the
 * end of the run). Every save goes through JobFile::Write, so it is atomic.
 *
 * - A background save never starts while `busy` says a call is under way; it
 *   waits for the call to end.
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

    /** While it returns true no background save starts. */
    void setBusy(std::function<bool()> busy) { m_busy = std::move(busy); }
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
    /** A call has ended: a save that waited for it runs now. */
    void callEnded();

    /** The name a replaced file is kept under: the file's name with the time before its suffix. */
    static QString keptName(const QString &fileName, const QDateTime &when);

private:
    void changed();
    void saveInBackground();
    void keepOtherCopy();

    Context &m_ctx;
    QString m_fileName;
    std::function<bool()> m_busy;
    QTimer m_timer;
    int m_delayMs = DefaultDelayMs;
    int m_retryMs = 0;
    bool m_dirty = false;
    bool m_stopped = false;
    bool m_waitingForCall = false;
    bool m_failureReported = false;
    QString m_lastFailure;
    FileStamp m_stamp;
};
