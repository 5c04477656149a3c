/*
 * Plays one fuzz input as up to 64 automation calls on a fresh Context and compares the answers
 * with the outbox. Each step draws an operation, a job ID and the arguments from the same
 * FuzzInput, so what one call consumes decides what the next one gets. A call refused with a
 * QuorlinError must give a reason and leave both serialized lists as they were. At the end the
 * remaining jobs are shown, saved and read back. The clock stands still throughout, so texts made
 * from "now" agree between the snapshots.
 */
#include "entries.h"
#include "fuzzinput.h"
#include "jobitems.h"

#include "context.h"
#include "datetime.h"
#include "jobfile.h"
#include "jobservice.h"
#include "reflector.h"

#include <cmath>

namespace {

// The order of the draws is the layout of stored cases: moving a line gives old inputs another
// meaning. Numbers are taken as raw bits, so a date may be NaN; since NaN equals nothing, a call
// that accepted one would fail checkFields.
JobItemParams drawParams(FuzzInput &in)
{
    JobItemParams p;
    p.Comment = fuzzText(in.bytes());
    p.StartTime = in.value<double>();
    p.CallInterval = in.value<uint32_t>();
    p.OffHookTimeout = in.value<uint32_t>();
    p.EndTime = in.value<double>();
    p.Status = in.value<int32_t>();
    p.NumberList = fuzzText(in.bytes());
    p.SpeechMessage = fuzzText(in.bytes());
    p.OpenningInterval = in.value<uint32_t>();
    p.OpenningCount = in.value<int32_t>();
    p.EndingMailAddress = fuzzText(in.bytes());
    return p;
}

// A large text now and then: the sizes a client may send over the bus.
QString drawText(FuzzInput &in)
{
    const uint8_t form = in.byte();
    // One first byte in 256 leads here. The length is a multiple of 4, at most 65535 * 4 = 262140
    // characters, all the same digit.
    if (form == 0xFF)
        return QString(int(in.value<uint16_t>()) * 4, QChar(u'0' + in.byte() % 10));
    return fuzzText(in.bytes());
}

// The fields a job gets from the parameters, as the clients are told.
QString checkFields(const TJobItem &job, const JobItemParams &p)
{
    QStringList wrong;
    auto check = [&wrong](bool ok, const char *name) {
        if (!ok)
            wrong << QLatin1String(name);
    };
    // A job without a comment is named by its start.
    const AnsiString comment(p.Comment);
    // The expected texts are converted as the job's are, and emptiness is judged after the
    // conversion.
    check(job.Comment == (comment.isEmpty() ? AnsiString(DateTimeText(p.StartTime)) : comment), "Comment");
    check(job.StartTime == p.StartTime, "StartTime");
    // Widened before the multiplication: 4294967295 * 60 = 257698037700 does not fit in 32 bits.
    // The off-hook timeout below is kept without a factor.
    check(job.CallInterval == int64_t(p.CallInterval) * 60, "CallInterval");
    check(job.OffHookTimeOut == int64_t(p.OffHookTimeout), "OffHookTimeOut");
    check(job.EndTime == p.EndTime, "EndTime");
    check(job.Status == p.Status, "Status");
    check(job.NumberList == AnsiStringList(fromCommaText(p.NumberList)), "NumberList");
    check(job.SpeechMessage == AnsiString(p.SpeechMessage), "SpeechMessage");
    check(job.OpenningInterval == int64_t(p.OpenningInterval) * 60, "OpenningInterval");
    check(job.OpenningCount == p.OpenningCount, "OpenningCount");
    // Any count but 0 switches this on, a negative one included.
    check(job.SpecializeOpenning == (p.OpenningCount != 0), "SpecializeOpenning");
    check(job.EndingMailAddress == AnsiString(p.EndingMailAddress), "EndingMailAddress");
    check(job.EnableEndingNotice == !p.EndingMailAddress.isEmpty(), "EnableEndingNotice");
    return wrong.join(QStringLiteral(", "));
}

} // namespace

namespace FuzzEntry {

QString reflector(QByteArrayView data)
{
    const ClockFreeze freeze;
    Context ctx;
    JobService service(ctx);
    QuorlinReflector r(service);
    bool cancelled = false;
    service.setRequestCancel([&cancelled] { cancelled = true; });
    FuzzInput in(data);
    for (int step = 0; !in.empty() && step < 64; ++step) {
        // Taken before the call, because the handler below needs the earlier state to prove that a
        // refusal changed nothing.
        const QByteArray before = JobFile::Serialize(ctx.OutboxJobs, ctx.SentJobs);
        const int32_t count = ctx.OutboxJobs.Count();
        const uint8_t op = in.byte() % 6;
        // IDs mostly of jobs that exist, sometimes anything.
        const uint8_t pick = in.byte();
        // 240 of the 256 values give an ID from 0 to 7, for example 0x13 (19) gives 3; from 0xF0
        // on, four more bytes are drawn as the ID.
        const int32_t id = pick < 0xF0 ? int32_t(pick % 8) : in.value<int32_t>();
        try {
            switch (op) {
            case 0: {
                const JobItemParams p = drawParams(in);
                const int32_t newId = r.AddJobItem(p);
                // Looked up anew by the returned ID; the count must also have grown by exactly
                // one, so reusing an existing job would show.
                TJobItem *job = ctx.OutboxJobs.FindByID(newId);
                if (!job || ctx.OutboxJobs.Count() != count + 1)
                    return QStringLiteral("AddJobItem returned %1 but added no such job").arg(newId);
                if (const QString w = checkFields(*job, p); !w.isEmpty())
                    return QStringLiteral("AddJobItem set %1 wrong").arg(w);
                break;
            }
            case 1: {
                const JobItemParams p = drawParams(in);
                const bool found = r.EditJobItem(id, p);
                if (found != (ctx.OutboxJobs.FindByID(id) != nullptr))
                    return QStringLiteral("EditJobItem(%1) answered %2").arg(id).arg(found);
                if (found)
                    if (const QString w = checkFields(*ctx.OutboxJobs.FindByID(id), p); !w.isEmpty())
                        return QStringLiteral("EditJobItem set %1 wrong").arg(w);
                break;
            }
            case 2: {
                const TJobItem *job = ctx.OutboxJobs.FindByID(id);
                // Read before the call, which changes the status. Any status other than jsStop
                // counts as running.
                const bool wasRunning = job && job->Status != jsStop;
                if (r.StopJobItem(id) != wasRunning || (job && job->Status != jsStop))
                    return QStringLiteral("StopJobItem(%1) went wrong").arg(id);
                break;
            }
            case 3:
                (void)r.StopJobItemByComment(drawText(in));
                break;
            case 4: {
                const int32_t status = r.GetStatus(id);
                // -1 must appear exactly when no job has the ID; an existing job answers 0 to 2.
                if (status < -1 || status > 2 || (status == -1) != (ctx.OutboxJobs.FindByID(id) == nullptr))
                    return QStringLiteral("GetStatus(%1) gave %2").arg(id).arg(status);
                break;
            }
            default: {
                const QString text = drawText(in);
                TJobItem *job = ctx.OutboxJobs.FindByID(id);
                // A copy from before the call, for the comparison after it.
                const AnsiString old = job ? job->SpeechMessage : AnsiString();
                // For an ID without a job the call has to throw; coming back normally is already
                // the finding.
                if (r.AddSpeechMessage(id, text) != id || !job)
                    return QStringLiteral("AddSpeechMessage(%1) answered for no job").arg(id);
                // The new text follows on a line of its own: "A" and then "B" give "A", CR LF,
                // "B".
                if (job->SpeechMessage != old + AnsiString(QStringLiteral("\r\n") + text))
                    return QStringLiteral("AddSpeechMessage did not append the text");
                break;
            }
            }
        } catch (const QuorlinError &e) {
            // A refused call says why, and changes nothing.
            if (e.message().isEmpty())
                return QStringLiteral("a call refused without a reason");
            if (JobFile::Serialize(ctx.OutboxJobs, ctx.SentJobs) != before)
                return QStringLiteral("a refused call changed the jobs: %1").arg(e.message());
        }
    }
    (void)cancelled;

    // What clients made is shown, saved and read back like any job.
    return showSaveAndReadBack(ctx, QStringLiteral("clients"));
}

} // namespace FuzzEntry
