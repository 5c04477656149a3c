#include "jobfile.h"

// The job file as a whole: read, written atomically, with its sidecar. Its
// records are read and written in jobrecords.cpp; the value tags, the record's
// properties and the 80-bit real are in jobfileformat.cpp.

#include "atomicfile.h"
#include "context.h"
#include "error.h"
#include "job.h"
#include "jobfileformat.h"
#include "jobrecords.h"
#include "jobsidecar.h"

#include <QFile>

#include <functional>

using namespace JobFileFormat;

namespace {

std::function<void()> &readHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

namespace JobFile {

void setReadHook(std::function<void()> hook)
{
    readHook() = std::move(hook);
}

void Read(TJob &outbox, TJob &sent, const QString &fileName)
{
    Read(outbox, sent, fileName, nullptr);
}

void Read(TJob &outbox, TJob &sent, const QString &fileName, DefaultedFields *defaulted)
{
    QFile file(fileName);
    if (!file.exists())
        return;
    // Read, not mapped: another program may cut the file short while it is
    // read, which must give a read error and not a crash.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw QuorlinError(failureText(OpenErrorText).arg(fileName));
    JobRecords::read(file, outbox, sent, readHook(), defaulted);
}

void Read(Context &ctx, const QString &fileName)
{
    // Queue copies whose jobs the read destroys lose their Parent; the waiting
    // ones go, the one being called stays with the dispatcher, detached.
    std::vector<TJobItem *> attached;
    for (TJobItem *copy : ctx.SendQueue)
        if (copy->Parent())
            attached.push_back(copy);
    auto dropOrphans = [&] {
        for (TJobItem *copy : attached)
            if (!copy->Parent() && copy != ctx.CurrentItem)
                delete copy;
        ctx.RefreshView();
    };
    if (!QFile::exists(fileName))
        return;
    // The file is read into lists of its own: a file that fails half-way (or
    // is no job file at all) leaves the run's jobs as they were.
    TJob outbox(&ctx.Config);
    TJob sent(&ctx.Config);
    DefaultedFields defaulted;
    Read(outbox, sent, fileName, &defaulted);
    ctx.OutboxJobs.Clear();
    ctx.SentJobs.Clear();
    // Moved, not copied: each item joins its list as the read made it and
    // takes the list's next ID, as a read straight into the list would give it.
    while (outbox.Count() > 0)
        outbox.Items(0)->SetJob(&ctx.OutboxJobs);
    while (sent.Count() > 0)
        sent.Items(0)->SetJob(&ctx.SentJobs);
    dropOrphans();
    JobSidecar::read(ctx, fileName, defaulted);
}

void Write(const TJob &outbox, const TJob &sent, const QString &fileName)
{
    // The new content goes to a temporary file beside the old one and replaces it
    // only once it is complete and synced: a failure or a kill leaves the old file.
    // The file is never written in place, also where the folder refuses the
    // temporary file: then the save fails.
    bool writeFailed = false;
    QString reason;
    bool opened = false;
    const bool ok = writeFileAtomically(
        fileName,
        [&](QIODevice &file) {
            try {
                JobRecords::write(outbox, sent, [&](const QByteArray &chunk) {
                    if (file.write(chunk) != chunk.size()) {
                        writeFailed = true;
                        fail(WriteErrorText);
                    }
                });
            } catch (const QuorlinError &) {
                if (!writeFailed)
                    throw; // a record that cannot be written at all
                return false;
            }
            return true;
        },
        &reason, &opened);
    if (!ok) {
        if (!opened)
            throw QuorlinError(failureText(CreateErrorText).arg(fileName), reason);
        throw QuorlinError(failureText(WriteErrorText), reason);
    }
}

void WriteContent(const QByteArray &content, const QString &fileName)
{
    QString reason;
    bool opened = false;
    const bool ok = writeFileAtomically(
        fileName, [&](QIODevice &file) { return file.write(content) == content.size(); }, &reason, &opened);
    if (!ok) {
        if (!opened)
            throw QuorlinError(failureText(CreateErrorText).arg(fileName), reason);
        throw QuorlinError(failureText(WriteErrorText), reason);
    }
}

void Write(const Context &ctx, const QString &fileName)
{
    Write(ctx.OutboxJobs, ctx.SentJobs, fileName);
    JobSidecar::write(ctx, fileName);
}

} // namespace JobFile
