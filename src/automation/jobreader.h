#pragma once

class AutomationServer;

/**
 * The read-only interface `org.quorlin.QuorlinJobs` on the automation object,
 * beside the six methods (which it leaves as they are):
 *
 *   ListJobs(s Folder) -> aa{sv} Jobs   "outbox", "sent", "queue", or "" for
 *                                       the outbox and the sent jobs
 *   ListJobsPage(s Folder, s After, u Limit) -> (aa{sv} Jobs, s Next)
 *                                       one page of ListJobs: at most Limit
 *                                       (1 to JobService::MaxPageSize) jobs
 *                                       after the job After (empty: from the
 *                                       first); Next is the After of the next
 *                                       page, empty after the last
 *   DescribeJob(s Job) -> a{sv} Job     Job: the outbox ID, or the reference
 *
 * The maps are JobService::describe's (ListJobs without the log lines). A job
 * that does not exist is the error `org.quorlin.Error.NoSuchJob`; other
 * failures are `org.quorlin.Error.Unexpected`, with the failure's text.
 * Reading changes no job, and a reader does not count as a client that keeps
 * a run started by activation going.
 *
 * Installs the interface on `server`; call before AutomationServer::start.
 */
void installJobReader(AutomationServer &server);
