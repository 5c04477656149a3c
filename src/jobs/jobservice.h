#pragma once

#include "alertlink.h"
#include "context.h"

#include <QCoreApplication>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <optional>

/**
 * The eleven job parameters that adding and editing a job take, as a client
 * sends them: intervals in minutes, the answer time-out in seconds, date-times
 * as TDateTime, the numbers as comma text.
 */
struct JobItemParams
{
    QString Comment;
    TDateTime StartTime = 0;
    uint32_t CallInterval = 0;    ///< minutes
    uint32_t OffHookTimeout = 0;  ///< seconds
    TDateTime EndTime = 0;
    int32_t Status = jsStop;      ///< 0 jsStart, 1 jsPause, 2 jsStop
    QString NumberList;           ///< comma text; blanks separate as commas do
    QString SpeechMessage;
    uint32_t OpenningInterval = 0; ///< minutes
    int32_t OpenningCount = 0;
    QString EndingMailAddress;
};

/**
 * A change that could not be made durable (the journal could not be written
 * or synced): the message names the reason. The doors answer it as a failure
 * to store (HTTP 503, a bus error), never as a success or as a bad request.
 */
class JobNotStored : public QuorlinError
{
public:
    using QuorlinError::QuorlinError;
};

/**
 * The jobs of a run as other programs see them, whatever door they come
 * through (the bus, HTTP): adding, editing, stopping and finishing jobs of
 * `OutboxJobs`, and reading the jobs of every folder. The checks, limits,
 * creation defaults and error texts are written here once. The program owns
 * the one service of a run and hands it to each door.
 *
 * Changing: only `OutboxJobs` is searched. The job file holds the comment and
 * the message in its code page (a character without an equivalent becomes
 * "?"); the text as sent is kept beside the job (TJobItem::CommentText,
 * SpeechText) and is what is spoken, shown and returned. A text longer than
 * 65,536 characters is refused. A failure is raised as
 * QuorlinError whose message is the text the client gets; a refused call
 * changes nothing. No method processes events or refreshes the window's views.
 *
 * Durability: every change a client asks for (adding, editing, stopping,
 * finishing, removing a job, appending to its message) is committed to the
 * run's journal (ctx.Journal: written and synced) before the method returns,
 * so a door that answers after it answers for what is on disk. When the
 * commit fails the method raises JobNotStored:
 * - adding, editing, appending and removing are undone first (the job is as
 *   it was, or not there): the client that is told of the failure will try
 *   again, and a job kept as well would then be called twice;
 * - stopping and finishing keep their change (a call may have been cut
 *   already, and undoing the stop would call again whom the client asked to
 *   leave alone); the job file's next full save, which the change schedules,
 *   holds it.
 * Without a journal (tests, a run before its job file is read) nothing is
 * committed.
 *
 * Reading: a job is named by its ID in the outbox, or by its reference, which
 * stays the job's across folders and restarts. A job that has left the outbox
 * during this run is also found by the outbox ID it had.
 */
class JobService
{
    Q_DECLARE_TR_FUNCTIONS(JobService)
public:
    explicit JobService(Context &ctx);

    /**
     * How to cancel the call in progress (the call engine's RequestCancel).
     * Called only while ctx.CurrentItem is set and belongs to the job being stopped.
     */
    void setRequestCancel(std::function<void()> requestCancel) { m_requestCancel = std::move(requestCancel); }
    /**
     * Called with a job that adding or editing has left started, whichever door
     * it came through (the scheduler looks at it at once rather than at its next tick).
     */
    void setJobStarted(std::function<void(TJobItem *)> jobStarted) { m_jobStarted = std::move(jobStarted); }

    /**
     * The parameters of a job created at `start` that a client has said
     * nothing more of: the settings' end, interval and answer time-out
     * (TJobDefaults), stopped, with no comment, numbers or message.
     */
    JobItemParams creationDefaults(TDateTime start) const;

    /**
     * Creates a job in OutboxJobs with the creation defaults, then the
     * parameters and a reference; returns it. A non-empty `origin` names the
     * door it came through (see origin()), and `alert` the alert it was created
     * for: both are kept with the job before anyone is told of it.
     */
    TJobItem *addJob(const JobItemParams &params, const QString &origin = {},
                     const std::optional<AlertLink> &alert = std::nullopt);
    /**
     * Raises QuorlinError with the reason when `params` ask for more than a
     * job created over HTTP may (the API, the webhook): an answer time-out of
     * 1 to Config.HttpMaxAnswerTimeout seconds, a message of at most
     * Config.HttpMaxMessageLength characters, at most Config.HttpMaxNumbers
     * numbers, an interval of at least a minute, at most MaxOpeningCount
     * opening calls a minute or more apart, and an end at most a year after
     * `now`. Such a job cannot hold the line, nor keep calling, for long.
     * The texts name the fields of the HTTP API.
     */
    void checkClientBounds(const JobItemParams &params, TDateTime now) const;
    static constexpr int32_t MaxOpeningCount = 1000;

    /** Sets the parameters on the outbox job `id`; false (nothing changed) when there is none. */
    bool editJob(int32_t id, const JobItemParams &params);
    /**
     * Stops the outbox job `id`: its status becomes jsStop (with a line in its
     * log), a call in progress for it is cut through the request-cancel hook
     * (with a second line), and its copy waiting in SendQueue is stopped too, so
     * that the dispatcher leaves it uncalled. Its exit code stays as it is: the
     * job may still be started again. False, with nothing changed, when there
     * is no such job or it is stopped already.
     */
    bool stopJob(int32_t id);
    /**
     * Ends the outbox job `id` for good: stops it as stopJob does (when it is
     * not stopped already), writes `logLine` in its log and sets its exit code
     * to `code`. False, with nothing changed, when there is no such job.
     */
    bool finishJob(int32_t id, TJobExitCode code, const QString &logLine);
    /**
     * Ends `job` (of the outbox or the sent jobs) for good: an outbox job as
     * finishJob does; a sent job gets `logLine` in its log and `code` as its
     * exit code. Tells the saver.
     */
    void closeJob(TJobItem &job, TJobExitCode code, const QString &logLine);
    /**
     * Replaces the message of `job`, and of its copies waiting in the send
     * queue or being called: a call in progress speaks the new message from
     * the next message it plays. Refused (QuorlinError) as a text too long.
     */
    void setMessage(TJobItem &job, const QString &message);
    /**
     * Stops the first outbox job whose comment is `comment`. A comment that the
     * job file's code page cannot hold exactly matches no job (false).
     */
    bool stopJobByComment(const QString &comment);
    /** The outbox job's status (0, 1 or 2), or -1 when there is none. */
    int32_t status(int32_t id) const;
    /**
     * Appends CR LF and `message` to the outbox job's message; raises when
     * there is no such job or the message would grow beyond what a text may hold.
     */
    void appendMessage(int32_t id, const QString &message);

    // ---- reading

    /** The door that created `job` (as given to addJob), or empty. */
    static QString origin(const TJobItem &job);
    /** True while `job` may still call: it has no result and is not stopped. */
    static bool isOpen(const TJobItem &job);
    /** The open outbox jobs that came through the door `origin`. */
    int openJobs(const QString &origin) const;
    /**
     * The outbox jobs that came through the door `origin` and have no result,
     * whatever their status: what the door's limit counts (a stopped job
     * takes room until it is removed).
     */
    int heldJobs(const QString &origin) const;
    /**
     * Removes the sent jobs that came through `origin` once they have been
     * finished for more than `keepDays` days, and the longest finished beyond
     * the `keepAtMost` latest. A job counts as finished from the first call
     * that finds it among the sent jobs (kept with the job). Returns how many
     * were removed.
     */
    int removeFinished(const QString &origin, TDateTime now, int keepDays, int keepAtMost);
    /**
     * Removes `job` (a sent job, or an outbox job that is stopped or has a
     * result); false, with nothing changed, when it may still call or has a
     * copy in the send queue (being called, or not yet dropped).
     */
    bool removeJob(TJobItem &job);

    /** Folder names as clients give and get them. */
    static QString folderName(const TJob &list, const Context &ctx);
    /**
     * Summaries (describe without the log) of the jobs of `folder`: "outbox",
     * "sent", "queue", or empty for the outbox and then the sent jobs. Raises
     * on another name. Jobs without a reference get one.
     */
    QVariantList list(const QString &folder);
    /** One page of a listing: the summaries, and the cursor of the next page (empty: this was the last). */
    struct ListPage
    {
        QVariantList jobs;
        QString next;
    };
    /** The most jobs one page holds: what one read may cost the event loop is bounded by it. */
    static constexpr int MaxPageSize = 1000;
    /**
     * At most `limit` (1 to MaxPageSize) summaries of the jobs of `folder` (as
     * list() names them) that come after the job `after` (a reference, or an
     * ID of the folder; empty: from the first). `next` is the reference of the
     * page's last job when more follow: the `after` of the next page. Raises on
     * another folder name, a limit out of range, or an `after` that names no
     * job of the listing (it has been removed since: start again).
     */
    ListPage listPage(const QString &folder, const QString &after, int limit);
    /**
     * What a client may know of `job`: id, reference, comment, folder, status
     * and statusName ("jsStart"...), exitCode and exitCodeName ("jeReceiver"...),
     * ended (it will call no more: a result, or stopped), callCount, numbers,
     * message (what its calls speak for the message's placeholder),
     * startTime, endTime, nextTime (ISO 8601 with offset), extra, and with
     * `withLog` its log lines. Gives the job a reference when it has none.
     */
    QVariantMap describe(TJobItem &job, bool withLog = true);
    /**
     * The job named by `idOrReference` (see the class), or none. A name that is
     * neither a number nor a reference of any job finds none.
     */
    TJobItem *find(const QString &idOrReference);

    /**
     * Commits `changed` and the removal of the jobs with the references in
     * `removed` to the journal; raises JobNotStored with the reason when they
     * could not be made durable. Nothing without a journal.
     */
    void store(const QList<const TJobItem *> &changed, const QStringList &removed = {});

private:
    /** The checked, converted form of JobItemParams: what a job's fields get. */
    struct Fields;
    static Fields convert(const JobItemParams &params);
    QList<const TJob *> listsOf(const QString &folder) const;
    static void setFields(TJobItem &job, const Fields &fields);
    /** What setFields writes, as the job holds it now (to undo an edit). */
    struct Stored;
    static Stored storedOf(const TJobItem &job);
    static void restore(TJobItem &job, const Stored &stored);
    bool remove(TJobItem &job, bool durable);
    /** Stops `job` in memory, as stopJob describes, without committing. */
    void stopNow(TJobItem &job);

    Context &m_ctx;
    std::function<void()> m_requestCancel;
    std::function<void(TJobItem *)> m_jobStarted;
};
