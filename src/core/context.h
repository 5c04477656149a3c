#pragma once

#include "job.h"
#include "joblog.h"

#include <QObject>
#include <QString>
#include <functional>

class JobJournal;

/**
 * The objects that live for the whole run and that every subsystem reaches:
 * the settings object `Config`, the three job lists, the item being called and
 * the application's terminate flag. One instance per run (tests make their own).
 */
class Context : public QObject
{
    Q_OBJECT
public:
    explicit Context(QObject *parent = nullptr);
    ~Context() override;

    TJobProp Config = TJobProp::ConfigDefaults();
    TJob OutboxJobs{&Config};
    TJob SentJobs{&Config};
    TJobQueue SendQueue{&Config};

    /**
     * The journal of the run's jobs (JobJournal: a door commits a change to it
     * before it answers), or none before the job file is read and in tests
     * without one. Set by the run's JobSaver, which owns it.
     */
    JobJournal *Journal = nullptr;

    /** The send-queue item being called, or none (the call sequence sets it). */
    TJobItem *CurrentItem = nullptr;

    /** The data folder ("Quorlin.job", "Quorlin.ini", "Quorlin.his", temporary audio). */
    QString DataDir;
    QString dataFile(const QString &name) const;

    /**
     * True once the run has begun to end: from the start of quitting (before
     * the hang-up, so that the call sequence and the dispatcher that it lets
     * return start nothing new), and for good once the quit request has been
     * taken from the event queue.
     */
    bool Terminated() const { return m_terminated || m_quitting; }
    /** Quitting begins: nothing new is dialled or started from now on. */
    void BeginQuit() { m_quitting = true; }
    /** Quitting did not finish (the job file could not be written): the run goes on. */
    void CancelQuit() { m_quitting = false; }
    /** Posts the request to end the run; Terminated() is true from now on. */
    void RequestTerminate();

    /** The view that shows status, console and folders (not owned); never none. */
    JobView *view() const { return m_view; }
    void setView(JobView *view);

    /**
     * Says that a job in OutboxJobs or SentJobs changed (added, edited,
     * stopped, deleted, moved, called): the job file is saved soon after.
     * Items joining, leaving or moving in those lists and log lines written
     * with WriteLog say it by themselves; a door that edits a job's fields
     * in place says it after the edit.
     */
    void JobsChanged();

    /**
     * Writes `text` to the status line and, with an item, as a log line on the
     * item. A line for a copy in SendQueue (a call's) goes to the copy's job
     * as well, at once, so the job's log reads in the order things happened
     * and is saved as the call goes on. The view's console follows the
     * selected item's log as LiveLog reads it.
     */
    void WriteLog(TJobItem *item, const QString &text);
    /** The log of `item` as it reads now (a call's lines so far among them). */
    QStringList LiveLog(const TJobItem &item) const;
    void ShowStatus(const QString &text);
    void RefreshView();
    /** Queues a refresh that runs once the current handler has returned to the event loop. */
    void PostRefreshView();

    /**
     * The application's error report: shows an error's text to the operator
     * (a message box with windows, the log output without). Never throws.
     */
    void ReportError(const QString &text);
    std::function<void(const QString &)> errorReporter;

signals:
    /** Emitted when a quit request has been taken from the queue. */
    void terminating();
    /** Emitted by JobsChanged(). */
    void jobsChanged();

private:
    bool m_terminated = false;
    bool m_quitting = false;
    HeadlessView m_headless;
    JobView *m_view = &m_headless;
};

/** The job log line for `text` at the moment `now`: "%s %s". */
QString JobLogLine(TDateTime now, const QString &text);
