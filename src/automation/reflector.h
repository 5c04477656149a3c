#pragma once

#include "jobservice.h"

#include <QString>
#include <cstdint>

/**
 * The six methods of the automation object, as they have always answered: add,
 * edit and stop jobs of `OutboxJobs`, append to a job's message and read its
 * status. The work is the job service's (see JobService for the checks, limits
 * and error texts); this class keeps the methods' own shape of results.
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
    /** Works through `service`, the run's one job service, which must outlive the reflector. */
    explicit QuorlinReflector(JobService &service);

    /** The job service the methods work through (shared with the other doors). */
    JobService &service() { return m_service; }

    /** Creates a job in OutboxJobs with the creation defaults, then the parameters; returns its ID. */
    int32_t AddJobItem(const JobItemParams &params);
    /** Sets the parameters on the job `ID`; false (nothing changed) when there is none. */
    bool EditJobItem(int32_t ID, const JobItemParams &params);
    /**
     * Stops the job `ID`, cancels its call in progress and stops its queued copy.
     * False, with nothing changed, when there is no such job or it is stopped already.
     */
    bool StopJobItem(int32_t ID);
    /**
     * StopJobItem on the first job whose comment has the code-page bytes of
     * `Comment`; false when none does, or when the code page cannot hold `Comment` exactly.
     */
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
    JobService &m_service;
};
