#pragma once

#include "context.h"

#include <QString>
#include <cstdint>
#include <functional>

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
 * What other programs may do with the jobs of a run: add, edit and stop jobs of
 * `OutboxJobs`, append to a job's message and read its status. Only
 * `OutboxJobs` is searched. Texts are reduced to what the job file's code page
 * can hold (a character without an equivalent becomes "?"), and a text longer
 * than 65,536 characters is refused.
 *
 * Each method runs to its end without processing events, and none refreshes
 * the window's views (a refresh would drop the operator's selection); the
 * changes show at the window's next refresh. A failure is raised
 * as QuorlinError whose message is the text the client gets; a refused call
 * changes nothing.
 */
class QuorlinReflector
{
public:
    explicit QuorlinReflector(Context &ctx);

    /**
     * How to cancel the call in progress (the call engine's RequestCancel).
     * Called only while ctx.CurrentItem is set and belongs to the job being stopped.
     */
    void setRequestCancel(std::function<void()> requestCancel) { m_requestCancel = std::move(requestCancel); }

    /** Creates a job in OutboxJobs with the creation defaults, then the parameters; returns its ID. */
    int32_t AddJobItem(const JobItemParams &params);
    /** Sets the parameters on the job `ID`; false (nothing changed) when there is none. */
    bool EditJobItem(int32_t ID, const JobItemParams &params);
    /**
     * Stops the job `ID`, cancels its call in progress and stops its queued copy.
     * False, with nothing changed, when there is no such job or it is stopped already.
     */
    bool StopJobItem(int32_t ID);
    /** StopJobItem on the first job whose comment has the code-page bytes of `Comment`; false when none does. */
    bool StopJobItemByComment(const QString &Comment);
    /** The job's status (0, 1 or 2), or -1 when OutboxJobs has no job `ID`. */
    int32_t GetStatus(int32_t ID);
    /**
     * Appends CR LF and `SpeechMessage` to the job's message and returns `ID`;
     * raises when there is no such job or the message would grow beyond what a
     * text may hold.
     */
    int32_t AddSpeechMessage(int32_t ID, const QString &SpeechMessage);

private:
    /** The checked, converted form of JobItemParams: what a job's fields get. */
    struct Fields;
    static Fields convert(const JobItemParams &params);
    static void SetJobItemFields(TJobItem &job, const Fields &fields);

    Context &m_ctx;
    std::function<void()> m_requestCancel;
};
