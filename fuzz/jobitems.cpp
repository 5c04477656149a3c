/*
 * Checks that jobs survive being saved: the outbox is shown, completed with the defaults a read
 * would fill in, written together with the sent jobs, and read into a second Context. The two
 * outboxes are then compared item by item and field by field. Results are texts that name what
 * differs, and an empty text means that nothing does.
 */
#include "jobitems.h"

#include "context.h"
#include "jobfile.h"

#include <cstring>

namespace {

// Date-times compare by their bits: a NaN read from a file must come back as the same NaN.
bool sameTime(TDateTime a, TDateTime b)
{
    // Stricter than == in one more way: 0.0 and -0.0 count as different.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

QString itemDifferences(const TJobItem &a, const TJobItem &b)
{
    QStringList fields;
    auto check = [&fields](bool same, const char *name) {
        if (!same)
            fields << QLatin1String(name);
    };
    // A field that the job file gains has to be listed here too, or its loss goes unnoticed.
    check(a.Comment == b.Comment, "Comment");
    check(a.NumberList == b.NumberList, "NumberList");
    check(sameTime(a.StartTime, b.StartTime), "StartTime");
    check(sameTime(a.EndTime, b.EndTime), "EndTime");
    check(a.CallInterval == b.CallInterval, "CallInterval");
    check(a.OffHookTimeOut == b.OffHookTimeOut, "OffHookTimeOut");
    check(sameTime(a.NextTime, b.NextTime), "NextTime");
    check(a.CurrentNumberIndex == b.CurrentNumberIndex, "CurrentNumberIndex");
    check(a.CallCount == b.CallCount, "CallCount");
    check(a.Status == b.Status, "Status");
    check(a.Log == b.Log, "Log");
    check(a.ExitCode == b.ExitCode, "ExitCode");
    check(a.SpeechMessage == b.SpeechMessage, "SpeechMessage");
    check(a.SpecializeOpenning == b.SpecializeOpenning, "SpecializeOpenning");
    check(a.OpenningInterval == b.OpenningInterval, "OpenningInterval");
    check(a.OpenningCount == b.OpenningCount, "OpenningCount");
    check(a.EnableEndingNotice == b.EnableEndingNotice, "EnableEndingNotice");
    check(a.EndingMailAddress == b.EndingMailAddress, "EndingMailAddress");
    check(a.WaveMessages == b.WaveMessages, "WaveMessages");
    return fields.join(QStringLiteral(", "));
}

} // namespace

QString differences(const TJob &a, const TJob &b)
{
    // Has to come first, since the loop uses the index of one list for both.
    if (a.Count() != b.Count())
        return QStringLiteral("%1 items against %2; ").arg(a.Count()).arg(b.Count());
    for (int i = 0; i < a.Count(); ++i)
        if (const QString d = itemDifferences(*a.Items(i), *b.Items(i)); !d.isEmpty())
            return QStringLiteral("item %1: %2; ").arg(i).arg(d);
    return {};
}

void asReadBack(TJob &list)
{
    // Taken once, so that all the values filled in below share one moment.
    const TDateTime now = Now();
    for (TJobItem *item : list) {
        if (item->Comment.isEmpty())
            item->Comment = DateTimeText(now);
        if (item->StartTime == 0.0)
            item->StartTime = now;
        // Dividing by 24.0 keeps the fraction: a limit of 12 gives 0.5, half a day in a TDateTime.
        // Without Prop the end is the present moment itself.
        if (item->EndTime == 0.0)
            item->EndTime = now + (list.Prop ? list.Prop->ElapsedLimit : 0) / 24.0;
        if (item->NextTime == 0.0)
            item->NextTime = now;
    }
}

// The results are thrown away; what matters is that making them gets through whatever values the
// jobs hold.
void showEveryJob(const TJob &list)
{
    for (const TJobItem *item : list) {
        // The hint and the notice mail; the folder's columns show the same fields.
        (void)item->SummaryText();
        (void)CommaText(item->NumberList);
        (void)DateTimeText(item->NextTime);
        (void)item->Log.toStringList();
    }
}

QString showSaveAndReadBack(Context &ctx, const QString &who)
{
    // Shown before the defaults are filled in, so that empty comments and zero dates are met as
    // well. asReadBack then changes the caller's own jobs, and has to do so before the comparison,
    // or each filled-in value would look like a change.
    showEveryJob(ctx.OutboxJobs);
    asReadBack(ctx.OutboxJobs);
    const QByteArray written = JobFile::Serialize(ctx.OutboxJobs, ctx.SentJobs);
    Context again;
    try {
        JobFile::Deserialize(written, again.OutboxJobs, again.SentJobs);
    } catch (const QuorlinError &e) {
        return QStringLiteral("the jobs that %1 made do not read back: %2").arg(who, e.message());
    }
    if (const QString d = differences(ctx.OutboxJobs, again.OutboxJobs); !d.isEmpty())
        return QStringLiteral("the jobs that %1 made read back changed: ").arg(who) + d;
    return {};
}
