#pragma once

#include "job.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class Context;
class TJobItem;
namespace JobFile {
struct DefaultedFields;
}

/**
 * Per-job data that the job file has no place for, kept in a file beside it
 * ("Quorlin.job.extra" beside "Quorlin.job"): each job's reference, its extra
 * data, and those of its message lists that differ from the settings' lists.
 * The job file's format is shared with other readers, which refuse properties
 * they do not know, so nothing is added to it.
 *
 * The sidecar is JSON: {"version": 1, "jobs": [entry...]}, one entry per job
 * with something to keep:
 *
 *     {"folder": "outbox" | "sent", "index": position in that folder,
 *      "fingerprint": hash of every field the job file stores for the job,
 *      "reference": "...", "extra": {...},
 *      "messages": {"ready": [...], "registered": [...], "main": [...], "stopped": [...]}}
 *
 * Extra goes through JSON: strings, booleans, lists and maps come back as they
 * were, numbers as doubles.
 *
 * It is written after the job file, with the same atomic save, so the two
 * describe the same jobs. Another program may still edit, reorder or replace
 * the job file while this one is not running, and data must never attach to
 * another job than its own. An entry is therefore given to a job read from the
 * job file only when the job's stored fields hash to the entry's fingerprint:
 *
 *  1. at the same folder and position (the usual case), else
 *  2. anywhere, when exactly one remaining entry and exactly one remaining job
 *     have that fingerprint (a job moved by another tool).
 *
 * A field that the job file left out and the reader filled with a default
 * (an empty comment comes back as the moment of the read) is hashed as it was
 * stored, left out: a job's data never depends on what its comment says.
 *
 * Anything else (a job edited elsewhere, two identical jobs that both moved)
 * is dropped, with a log line naming the references dropped. Jobs that get no
 * entry get a new reference. A sidecar that cannot be read is ignored with a
 * log line; it never stops the job file from being read.
 */
namespace JobSidecar {

/** A job's message list by the name it is kept under (in the sidecar and the journal). */
struct MessageListName
{
    const char *name;
    QStringList TWaveMessages::*list;
};
/** The four message lists of a job: "ready", "registered", "main", "stopped". */
inline constexpr MessageListName MessageLists[] = {
    {"ready", &TWaveMessages::ReadyMessage},
    {"registered", &TWaveMessages::RegistedMessage},
    {"main", &TWaveMessages::MainMessage},
    {"stopped", &TWaveMessages::StoppedMessage},
};

/** The sidecar's path beside the job file `jobFilePath`. */
QString path(const QString &jobFilePath);

/**
 * Gives the jobs just read from `jobFilePath` their kept data (JobFile::Read
 * calls it once the jobs are read, with the fields each record left out), and
 * every job of the outbox and the sent jobs a reference.
 */
void read(Context &ctx, const QString &jobFilePath);
void read(Context &ctx, const QString &jobFilePath, const JobFile::DefaultedFields &defaulted);

/**
 * Writes the sidecar of the jobs of `ctx` beside `jobFilePath` (JobFile::Write
 * calls it once the job file is written). A failure is logged, not raised: the
 * jobs themselves are saved by then. With no jobs, an old sidecar is removed.
 */
void write(const Context &ctx, const QString &jobFilePath);

/** The same with the content at hand (serialize's); empty content removes the sidecar. */
void writeContent(const QByteArray &content, const QString &jobFilePath);

/**
 * The sidecar's content for the jobs of `ctx` (what write stores). Jobs
 * without a reference get one first, so that a job keeps the same reference
 * from its first save on.
 */
QByteArray serialize(const Context &ctx);

/** Gives `item` a new reference when it has none; returns its reference. */
QString ensureReference(TJobItem &item);

/** The outbox or sent job with `reference`, or none. */
TJobItem *findByReference(const Context &ctx, const QString &reference);

/**
 * The hash of every field that the job file stores for `item` (hex); the
 * fields named in `defaulted` (JobFile::Defaulted flags) are hashed as left
 * out, as the writer leaves out an empty or zero one.
 */
QString fingerprint(const TJobItem &item, uint8_t defaulted = 0);

} // namespace JobSidecar
