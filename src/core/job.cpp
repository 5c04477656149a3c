/*
 * Keeps lists of call jobs, works out when each job is due, and converts their fields to and from
 * text. A list owns its items: an item joins through attach, which gives it an ID, and its
 * destructor takes it out again through detach. Items also know the references and queue copies
 * that point at them and clear those pointers when they are destroyed. Due times all rest on
 * StepSeconds, which depends on CallCount, and on FirstSlot, so a change to the count can change
 * the next slot. Enqueue relies on the parent links to refuse a second copy of a job.
 */
#include "job.h"

#include <QCoreApplication>

#include <cmath>

#include <algorithm>

namespace {

// A date-time in whole milliseconds, the precision it keeps.
long long milliseconds(TDateTime t)
{
    // Rounded rather than cut, so a day fraction a hair below a whole millisecond still counts as
    // that millisecond.
    return std::llround(t * SecondsPerDay * 1000.0);
}

// Status names as the operator reads them: in lists, combos and the summary.
const char *const StatusNames[] = {
    QT_TRANSLATE_NOOP("JobStatus", "開始"),
    QT_TRANSLATE_NOOP("JobStatus", "一時停止"),
    QT_TRANSLATE_NOOP("JobStatus", "停止"),
};

// The summary's lines, each with its own values.
const char *const SummaryIdLine = QT_TRANSLATE_NOOP("JobSummary", "ID: %1 コメント: %2");
const char *const SummaryNumbersLine = QT_TRANSLATE_NOOP("JobSummary", "電話番号: %1");
const char *const SummaryStatusLine = QT_TRANSLATE_NOOP("JobSummary", "状態: %1");
const char *const SummaryPeriodLine = QT_TRANSLATE_NOOP("JobSummary", "期間: %1 ～ %2");
const char *const SummaryCountLine = QT_TRANSLATE_NOOP("JobSummary", "コール回数: %1回 次回時刻: %2");
const char *const SummaryIntervalLine = QT_TRANSLATE_NOOP("JobSummary", "コール間隔: %1分 タイムアウト: %2秒");
const char *const SummaryOpeningLine = QT_TRANSLATE_NOOP("JobSummary", "初回間隔:   %1分 初回コール回数: %2回");
const char *const SummaryMessageHeader = QT_TRANSLATE_NOOP("JobSummary", "【 メッセージ】");
// A name's position is its enum value, because parseIdent casts the index back. A new value needs
// its name at the same position here and in StatusNames.
const char *const StatusIdents[] = {"jsStart", "jsPause", "jsStop"};
const char *const ExitCodeIdents[] = {"jeNone", "jeReceiver", "jeCaller", "jeTimeout"};

// Without a match `out` keeps its old value, so a caller can preset a default. "JSPAUSE" matches
// at index 1 and gives jsPause.
template<typename S, typename E, size_t N>
bool parseIdent(const S &ident, const char *const (&names)[N], E &out)
{
    for (size_t i = 0; i < N; ++i)
        if (ident.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0) {
            out = E(i);
            return true;
        }
    return false;
}

// The comment of a new item. A load creates thousands of items at one moment
// (ClockFreeze): they share the text's bytes instead of encoding it each time.
AnsiString dateTimeComment(TDateTime t)
{
    struct Cache
    {
        QString text;
        AnsiString bytes;
    };
    // One entry per thread is enough for a run of items with the same time text, and it needs no
    // lock. A different text replaces the entry.
    static thread_local Cache cache;
    const QString text = DateTimeText(t);
    if (text != cache.text)
        cache = {text, AnsiString(text)};
    return cache.bytes;
}

// NUL is left out: fromCommaText treats it as the end of the text, not as a blank.
bool isSeparator(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 0x20;
}

} // namespace

QString JobStatusNames(TJobStatus status)
{
    return status <= jsStop ? QCoreApplication::translate("JobStatus", StatusNames[status]) : QString();
}

// A value outside the enum is written as its number, for example 7 as "7". parseJobStatus does not
// read such a number back; it returns false.
QString JobStatusIdent(TJobStatus status)
{
    return status <= jsStop ? QString::fromLatin1(StatusIdents[status]) : QString::number(status);
}

QString JobExitCodeIdent(TJobExitCode code)
{
    return code <= jeTimeout ? QString::fromLatin1(ExitCodeIdents[code]) : QString::number(code);
}

bool parseJobStatus(const QString &ident, TJobStatus &out)
{
    return parseIdent(ident, StatusIdents, out);
}

bool parseJobExitCode(const QString &ident, TJobExitCode &out)
{
    return parseIdent(ident, ExitCodeIdents, out);
}

bool parseJobStatus(QLatin1String ident, TJobStatus &out)
{
    return parseIdent(ident, StatusIdents, out);
}

bool parseJobExitCode(QLatin1String ident, TJobExitCode &out)
{
    return parseIdent(ident, ExitCodeIdents, out);
}

QString CommaText(const QStringList &list)
{
    // A list of one empty string would otherwise give the same empty text as an empty list.
    if (list.size() == 1 && list.front().isEmpty())
        return QStringLiteral("\"\"");
    QString out;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += u',';
        const QString &line = list.at(i);
        // The items "a" and "b c" give a,"b c", since an unquoted blank would split the second
        // item on reading. Quotes inside a quoted item are doubled.
        const bool quote = std::any_of(line.begin(), line.end(), [](QChar c) {
            return c == u'"' || c == u',' || isSeparator(c);
        });
        if (quote) {
            QString q = line;
            q.replace(u'"', QStringLiteral("\"\""));
            out += u'"' + q + u'"';
        } else {
            out += line;
        }
    }
    return out;
}

QString CommaText(const AnsiStringList &list)
{
    return CommaText(list.toStringList());
}

// Each pass takes one item, then the blanks and at most one comma after it. So "a b" and "a , b"
// both give two items, while "a,,b" gives three with an empty one in the middle.
QStringList fromCommaText(const QString &text)
{
    QStringList list;
    // A NUL ends the text as it ends a character string; stepping onto it as an
    // item would never advance.
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    const qsizetype n = nul < 0 ? text.size() : nul;
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && isSeparator(text.at(i)))
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString item;
        if (text.at(i) == u'"') {
            ++i;
            while (i < n) {
                if (text.at(i) == u'"') {
                    // A doubled quote stands for one quote within the item; a single one closes
                    // it. Without a closing quote the item runs to the end of the text.
                    if (i + 1 < n && text.at(i + 1) == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text.at(i++);
            }
        } else {
            const qsizetype start = i;
            while (i < n && text.at(i) != u',' && text.at(i).unicode() > 0x20)
                ++i;
            item = text.mid(start, i - start);
        }
        list.append(item);
        skipBlanks();
        if (i < n && text.at(i) == u',') {
            ++i;
            skipBlanks();
        }
    }
    return list;
}

TJobProp TJobProp::ConfigDefaults()
{
    TJobProp p;
    p.SMTPPort = 0;
    return p;
}

// ---- TJobItem ----------------------------------------------------------

void TJobItemRef::reset(TJobItem *item)
{
    // Besides saving work, this keeps the reference from being entered twice in the item's m_refs.
    if (item == m_item)
        return;
    if (m_item) {
        auto &refs = m_item->m_refs;
        refs.erase(std::remove(refs.begin(), refs.end(), this), refs.end());
    }
    m_item = item;
    if (m_item)
        m_item->m_refs.push_back(this);
}

TJobItem::~TJobItem()
{
    // The pointers are cleared directly, since reset and SetParent would erase from the very
    // vectors these loops walk through.
    for (TJobItemRef *ref : m_refs)
        ref->m_item = nullptr;
    for (TJobItem *copy : m_copies)
        copy->m_parent = nullptr;
    // Takes this item out of its parent's m_copies, which would otherwise keep a dangling pointer
    // for Enqueue to follow.
    SetParent(nullptr);
    if (m_job)
        m_job->detach(this);
}

void TJobItem::SetParent(TJobItem *parent)
{
    if (parent == m_parent)
        return;
    if (m_parent) {
        auto &v = m_parent->m_copies;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    m_parent = parent;
    if (parent)
        parent->m_copies.push_back(this);
}

void TJobItem::SetJob(TJob *list)
{
    if (list == m_job)
        return;
    // Leaving comes before joining, because attach overwrites m_job and m_id. With no new list the
    // item keeps its old ID and no list will delete it any more, so the caller has to.
    if (m_job) {
        m_formerId = m_id;
        m_formerJob = m_job;
        m_job->detach(this);
    }
    if (list)
        list->attach(this);
}

int TJobItem::Index() const
{
    if (!m_job)
        return -1;
    const auto &items = m_job->m_items;
    // The hint goes stale when items before this one are removed or moved, so it counts only if
    // this item really is at that position. Otherwise the list is searched and the hint renewed.
    if (m_posHint >= 0 && size_t(m_posHint) < items.size() && items[size_t(m_posHint)] == this)
        return m_posHint;
    m_posHint = m_job->IndexOf(this);
    return m_posHint;
}

void TJobItem::SetIndex(int index)
{
    if (!m_job)
        return;
    auto &items = m_job->m_items;
    if (index < 0 || size_t(index) >= items.size())
        throw EListError(index);
    const int current = Index();
    if (current == index)
        return;
    items.erase(items.begin() + current);
    // `index` is the position after the removal: in A, B, C, moving A to 2 leaves B, C and then
    // inserts at the end, giving B, C, A.
    items.insert(items.begin() + index, this);
    m_posHint = index;
    m_job->notifyChange();
}

// Takes over the job's data and its Parent, but not its ID, list or former list. A new data field
// of TJobItem has to be added here, or queue copies will lack it.
void TJobItem::CopyFrom(const TJobItem &source)
{
    if (&source == this)
        return;
    StartTime = source.StartTime;
    NumberList = source.NumberList;
    CallInterval = source.CallInterval;
    OffHookTimeOut = source.OffHookTimeOut;
    EndTime = source.EndTime;
    Comment = source.Comment;
    WaveMessages = source.WaveMessages;
    CurrentNumberIndex = source.CurrentNumberIndex;
    CallCount = source.CallCount;
    NextTime = source.NextTime;
    Status = source.Status;
    Log = source.Log;
    ExitCode = source.ExitCode;
    SpecializeOpenning = source.SpecializeOpenning;
    EnableEndingNotice = source.EnableEndingNotice;
    OpenningInterval = source.OpenningInterval;
    OpenningCount = source.OpenningCount;
    EndingMailAddress = source.EndingMailAddress;
    SpeechMessage = source.SpeechMessage;
    Reference = source.Reference;
    Extra = source.Extra;
    SetParent(source.Parent());
}

int32_t TJobItem::StepSeconds() const
{
    // With OpenningCount 3, counts 0, 1 and 2 use OpenningInterval and count 3 uses CallInterval.
    return (SpecializeOpenning && CallCount < OpenningCount) ? OpenningInterval : CallInterval;
}

TDateTime TJobItem::FirstSlot(TDateTime from, TDateTime t, bool strictlyAfter) const
{
    const int32_t step = StepSeconds();
    // Guards the division below against a zero step and llround against values that have no whole
    // number.
    if (step <= 0 || !std::isfinite(from) || !std::isfinite(t))
        return from;
    // Counted in whole milliseconds, so that a slot that falls on `t` is
    // found to be on it whatever the rounding of the day fractions.
    const long long span = milliseconds(t) - milliseconds(from);
    // The long long factor keeps the product from overflowing int for steps of more than about 24
    // days.
    const long long stepMs = 1000LL * step;
    if (span < 0 || (span == 0 && !strictlyAfter))
        return from;
    // With a step of 10 minutes from 10:00, 10:25 gives k = 2, raised to 3, so 10:30. 10:20 falls
    // on slot 2 and stays there, unless strictlyAfter moves it on to 10:30.
    long long k = span / stepMs;
    if (k * stepMs < span || strictlyAfter)
        ++k;
    // Computed from `from` in one go, so rounding errors do not add up over many steps.
    return from + double(k) * step / SecondsPerDay;
}

void TJobItem::StepNextTime()
{
    NextTime = NextTime + StepSeconds() / SecondsPerDay;
}

void TJobItem::StepNextTime(TDateTime now)
{
    StepNextTime();
    // The plain step comes first so that a NextTime still ahead of `now` advances too. With hourly
    // calls and `now` at 12:30, a NextTime of 09:00 becomes 10:00 and then 13:00, while 13:00
    // becomes 14:00.
    NextTime = FirstSlot(NextTime, now, true);
}

bool TJobItem::PullNextTimeBack(TDateTime now)
{
    const int32_t step = StepSeconds();
    if (step <= 0 || NextTime <= StartTime)
        return false;
    const double stepDays = step / SecondsPerDay;
    if (NextTime - now <= stepDays)
        return false;
    // Back by whole steps to a slot before now, then forward to the first one after it.
    const TDateTime before = NextTime - (std::floor((NextTime - now) / stepDays) + 1) * stepDays;
    // With hourly calls, NextTime 18:00 and `now` 12:30, the lead is 5.5 steps. Going back 6 steps
    // gives 12:00, and the first slot after `now` is 13:00, still in the old rhythm.
    NextTime = FirstSlot(before, now, true);
    return true;
}

namespace {

const QString SenderCommentKey = QStringLiteral("senderComment");
const QString SenderMessageKey = QStringLiteral("senderMessage");

QString sentText(const QVariantMap &extra, const QString &key, const AnsiString &stored)
{
    const auto it = extra.constFind(key);
    if (it != extra.cend()) {
        const QString text = it->toString();
        // The sent text counts only while encoding it again yields the stored bytes: a kept "é"
        // stands for a stored "?", but no longer once the stored text is "abc".
        if (AnsiString(text) == stored)
            return text;
    }
    return stored.toString();
}

void keepSent(QVariantMap &extra, const QString &key, const QString &text, const AnsiString &stored)
{
    // If the stored form gives the text back unchanged, no second copy is needed, and removing the
    // key also drops one left by an earlier text.
    if (stored.toString() == text)
        extra.remove(key);
    else
        extra.insert(key, text);
}

} // namespace

QString TJobItem::CommentText() const
{
    return sentText(Extra, SenderCommentKey, Comment);
}

QString TJobItem::SpeechText() const
{
    return sentText(Extra, SenderMessageKey, SpeechMessage);
}

void TJobItem::SetCommentText(const QString &text)
{
    Comment = text;
    // Comment must be set first, because keepSent compares the text with the new stored form.
    keepSent(Extra, SenderCommentKey, text, Comment);
}

void TJobItem::SetSpeechText(const QString &text)
{
    SpeechMessage = text;
    keepSent(Extra, SenderMessageKey, text, SpeechMessage);
}

// Does not touch SpeechMessage. SpeechText returns `text` only if its encoded form equals the
// bytes already stored, so those have to be set to match.
void TJobItem::KeepSpeechText(const QString &text)
{
    keepSent(Extra, SenderMessageKey, text, SpeechMessage);
}

QString TJobItem::SummaryText() const
{
    auto num = [](int v, int width) { return QStringLiteral("%1").arg(v, width); };
    QString s;
    auto line = [](const char *text) { return QCoreApplication::translate("JobSummary", text); };
    const QString end = QStringLiteral("\r\n");
    // The comment is put in last, so a "%1" or "%2" within it is not taken for a placeholder. ID 7
    // shows as 007.
    s += line(SummaryIdLine).arg(m_id, 3, 10, QChar(u'0')).arg(CommentText()) + end;
    s += line(SummaryNumbersLine).arg(CommaText(NumberList)) + end;
    s += line(SummaryStatusLine).arg(JobStatusNames(Status)) + end;
    s += line(SummaryPeriodLine).arg(ShortTimeStamp(StartTime), ShortTimeStamp(EndTime)) + end;
    s += line(SummaryCountLine).arg(num(CallCount, 3), ShortTimeStamp(NextTime)) + end;
    // Whole minutes only: an interval of 90 seconds shows as 1.
    s += line(SummaryIntervalLine).arg(num(CallInterval / 60, 3), num(OffHookTimeOut, 3)) + end;
    s += line(SummaryOpeningLine).arg(num(OpenningInterval / 60, 3), num(OpenningCount, 3)) + end;
    // The message is appended rather than passed through arg, so percent signs in it stay as they
    // are.
    s += line(SummaryMessageHeader) + end + SpeechText();
    return s;
}

// ---- Schedule edits --------------------------------------------------------

TJobSchedule::TJobSchedule(const TJobItem &item)
    : StartTime(item.StartTime)
    , CallInterval(item.CallInterval)
    , Status(item.Status)
    , SpecializeOpenning(item.SpecializeOpenning)
    , OpenningInterval(item.OpenningInterval)
    , OpenningCount(item.OpenningCount)
{
}

bool TJobSchedule::operator==(const TJobSchedule &other) const
{
    return milliseconds(StartTime) == milliseconds(other.StartTime) && CallInterval == other.CallInterval && Status == other.Status
        && SpecializeOpenning == other.SpecializeOpenning && OpenningInterval == other.OpenningInterval
        && OpenningCount == other.OpenningCount;
}

// `before` has to be captured before the edit, and `item` must already hold the new values.
void ApplyScheduleEdit(TJobItem &item, const TJobSchedule &before, TDateTime now)
{
    if (TJobSchedule(item) == before)
        return;
    // The count is reset before it is tested below, so a restarted job is due at its StartTime.
    // Resuming from jsPause keeps the count.
    if (item.Status == jsStart && before.Status == jsStop)
        item.CallCount = 0;
    if (item.CallCount == 0)
        item.NextTime = item.StartTime;
    else
        item.NextTime = item.FirstSlot(item.StartTime, now);
}

TJobDefaults TJobDefaults::Of(const TJobProp &prop, TDateTime start)
{
    TJobDefaults d;
    d.StartTime = start;
    // 24.0 forces a floating division: 12 hours give half a day, where whole numbers would give 0.
    d.EndTime = start + prop.ElapsedLimit / 24.0;
    d.CallInterval = prop.CallInterval;
    d.OffHookTimeOut = prop.OffHookTimeOut;
    return d;
}

// ---- TJob ----------------------------------------------------------------

TJob::~TJob()
{
    // In a destructor the virtual calls made by Clear reach TJob's own versions, not a derived
    // class's overrides. The change hook still runs for each item.
    Clear();
}

TJobItem *TJob::NewItem()
{
    auto *item = new TJobItem;
    // Joining the list assigns the ID and runs Changed and the change hook at once, before the
    // fields below are filled in.
    item->SetJob(this);
    static const TJobProp defaults;
    const TJobProp &p = Prop ? *Prop : defaults;
    const TJobDefaults d = TJobDefaults::Of(p, Now());
    item->StartTime = d.StartTime;
    item->EndTime = d.EndTime;
    item->NextTime = item->StartTime;
    item->CallInterval = d.CallInterval;
    item->OffHookTimeOut = d.OffHookTimeOut;
    item->Comment = dateTimeComment(item->StartTime);
    item->Status = jsStop;
    item->WaveMessages.CopyFrom(p.WaveMessages);
    return item;
}

void TJob::EndUpdate()
{
    // Only the outermost EndUpdate reports the change, and a surplus one does nothing.
    if (m_updateCount > 0 && --m_updateCount == 0)
        Changed(nullptr);
}

TJobItem *TJob::Items(int index) const
{
    if (index < 0 || size_t(index) >= m_items.size())
        throw EListError(index);
    return m_items[size_t(index)];
}

TJobItem *TJob::FindByID(int32_t id) const
{
    for (TJobItem *item : m_items)
        if (item->m_id == id)
            return item;
    return nullptr;
}

int TJob::IndexOf(const TJobItem *item) const
{
    const auto it = std::find(m_items.begin(), m_items.end(), item);
    return it == m_items.end() ? -1 : int(it - m_items.begin());
}

void TJob::Delete(int index)
{
    // The item's destructor takes it out of m_items, so nothing is erased here. Items throws for a
    // bad index before anything is deleted.
    delete Items(index);
}

void TJob::Clear()
{
    BeginUpdate();
    // Each delete shortens m_items through detach, which is what ends the loop. Going from the
    // back spares the search and the shifting of later items.
    while (!m_items.empty())
        delete m_items.back();
    EndUpdate();
}

int TJob::StartedCount() const
{
    return int(std::count_if(m_items.begin(), m_items.end(), [](const TJobItem *i) { return i->Status == jsStart; }));
}

void TJob::attach(TJobItem *item)
{
    m_items.push_back(item);
    item->m_job = this;
    // IDs only count up and Clear does not reset them, so the ID of a removed item is not given
    // out again by this list.
    item->m_id = m_nextID++;
    item->m_posHint = int(m_items.size()) - 1;
    Changed(item);
    notifyChange();
}

void TJob::detach(TJobItem *item)
{
    // Items leave mostly from the end (Clear) or the head (the dispatcher).
    if (!m_items.empty() && m_items.back() == item) {
        m_items.pop_back();
    } else {
        // Index needs m_job, so that pointer is cleared only after the removal. The erase shifts
        // later items, whose position hints Index then corrects.
        const int i = item->Index();
        if (i >= 0)
            m_items.erase(m_items.begin() + i);
    }
    item->m_job = nullptr;
    Changed(nullptr);
    notifyChange();
}

// ---- TJobQueue -------------------------------------------------------------

bool TJobQueue::Enqueue(TJobItem *job)
{
    // The job knows its copies: a queued one is a copy that this queue holds.
    for (const TJobItem *copy : job->m_copies)
        if (copy->Job() == this)
            return false;
    // NewItem places the copy at the end of this queue under an ID of its own. CopyFrom then sets
    // the copy's Parent to the job's own Parent, so SetParent(job) must follow it; without that
    // link the check above would not find this copy.
    TJobItem *copy = NewItem();
    copy->CopyFrom(*job);
    copy->Log.clear();
    // A copy is a call still to be made: the job's result (a finished job
    // queued again) and where its last call stopped belong to earlier calls.
    copy->ExitCode = jeNone;
    copy->CurrentNumberIndex = 0;
    copy->SetParent(job);
    return true;
}
