/*
 * Turns settings lines into named watch entries, compares each entry's deadline with the clock on
 * a one-second timer, and creates a paging job when a deadline passes. Control runs from start to
 * check to page on silence, and from ping to recover when a late monitor is heard again. The
 * entries in m_entries are the shared state; a late entry holds the reference of its job so that
 * recover can find and end it. The state file is written when a monitor turns late or recovers,
 * and read once in start after the settings have produced the entries it fills.
 */
#include "heartbeats.h"

#include "atomicfile.h"
#include "context.h"
#include "jobservice.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcHeartbeat, "quorlin.heartbeat")

namespace {

// The comment of the job that pages, and what it says to the callee.
const char *const TextLateComment = QT_TRANSLATE_NOOP("HeartbeatMonitors", "ハートビート監視 '%1' が途絶えました");
const char *const TextLateSpeech =
    QT_TRANSLATE_NOOP("HeartbeatMonitors", "ハートビート監視 %1 からの連絡が %2 から途絶えています。監視システムを確認してください。");
// Written in the job's log when the monitor has recovered before anybody acknowledged.
const char *const TextRecovered = QT_TRANSLATE_NOOP("HeartbeatMonitors", "ハートビート監視 '%1' が復旧しました");

// Looks up a list written as "name=numbers" and returns its right-hand side. With "ops=100,200"
// the name "ops" gives "100,200". The first match wins, and no match tells the caller to take the
// text as numbers.
std::optional<QString> namedNumbers(const QStringList &lists, const QString &name)
{
    for (const QString &line : lists) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && line.left(eq).trimmed() == name)
            return line.mid(eq + 1).trimmed();
    }
    return std::nullopt;
}

// Monitors of up to a week: longer intervals are typing mistakes, and keep the timers in range.
constexpr int MaxSeconds = 7 * 24 * 3600;

} // namespace

bool HeartbeatMonitor::validName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    return pattern.match(name).hasMatch();
}

std::optional<HeartbeatMonitor> HeartbeatMonitor::parse(const QString &line, const QStringList &numberLists, QString *error)
{
    auto fail = [error](const QString &text) -> std::optional<HeartbeatMonitor> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    // Without "=" the index is -1 and left() returns the whole line, so the eq test below is what
    // refuses a line that merely looks like a valid name.
    const qsizetype eq = line.indexOf(u'=');
    HeartbeatMonitor m;
    m.name = line.left(eq).trimmed();
    if (eq <= 0 || !validName(m.name))
        return fail(QStringLiteral("'%1': a monitor is \"name=interval,grace,numbers\" with a name of letters, digits, '-', '_' or '.'").arg(line));
    const QStringList fields = line.mid(eq + 1).split(u',');
    if (fields.size() < 3)
        return fail(QStringLiteral("monitor '%1': give the interval and the grace in seconds, then the numbers or a number list").arg(m.name));
    bool okInterval = false, okGrace = false;
    m.intervalSeconds = fields.at(0).trimmed().toInt(&okInterval);
    m.graceSeconds = fields.at(1).trimmed().toInt(&okGrace);
    if (!okInterval || !okGrace || m.intervalSeconds < 1 || m.graceSeconds < 0 || m.intervalSeconds > MaxSeconds
        || m.graceSeconds > MaxSeconds)
        return fail(QStringLiteral("monitor '%1': the interval (1 to %2) and the grace (0 to %2) are whole seconds").arg(m.name).arg(MaxSeconds));
    // The numbers may contain commas themselves, so the fields after the second are joined again:
    // "a=60,30,100,200" gives the target "100,200".
    m.target = fields.mid(2).join(u',').trimmed();
    const std::optional<QString> named = namedNumbers(numberLists, m.target);
    m.numbers = named ? *named : m.target;
    // Also catches a named list that exists but has nothing in it.
    if (fromCommaText(m.numbers).isEmpty())
        return fail(QStringLiteral("monitor '%1': no numbers to page").arg(m.name));
    return m;
}

struct HeartbeatMonitors::Entry
{
    HeartbeatMonitor monitor;
    QDateTime lastPing;
    QDateTime armed; ///< the clock counts from the later of this and the last ping
    bool late = false;
    QDateTime lateSince;
    QString jobReference;

    // With 60 s interval and 30 s grace, a monitor armed at 12:00:00 whose last ping was at
    // 11:59:00 is due at 12:01:30; a ping at 12:00:40 moves that to 12:02:10. A ping restored from
    // an earlier run is older than armed and so cannot make the monitor late at once.
    QDateTime deadline() const
    {
        const QDateTime from = lastPing.isValid() && lastPing > armed ? lastPing : armed;
        return from.addSecs(qint64(monitor.intervalSeconds) + monitor.graceSeconds);
    }
};

HeartbeatMonitors::HeartbeatMonitors(Context &ctx, JobService &jobs, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_jobs(jobs), m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &HeartbeatMonitors::check);
}

// Defined here because Entry is complete only in this file, and destroying the list of entries
// needs the complete type.
HeartbeatMonitors::~HeartbeatMonitors() = default;

void HeartbeatMonitors::start()
{
    // The order matters: reload arms new entries only once the run start is set, loadState fills
    // entries that reload has made, and check must see restored lateness or it could page again.
    m_runStart = m_clock();
    reload();
    loadState();
    check();
    m_timer.start();
}

void HeartbeatMonitors::reload()
{
    QList<Entry> entries;
    for (const QString &line : std::as_const(m_ctx.Config.HeartbeatMonitors)) {
        if (line.trimmed().isEmpty())
            continue;
        QString error;
        const std::optional<HeartbeatMonitor> m = HeartbeatMonitor::parse(line, m_ctx.Config.HttpNumberLists, &error);
        if (!m) {
            qCWarning(lcHeartbeat).noquote() << "heartbeat monitor left out:" << error;
            continue;
        }
        Entry e;
        // Copying the old entry keeps its clock, lateness and job reference. The settings are then
        // replaced, so a changed interval applies to the clock already running.
        if (const Entry *old = entry(m->name))
            e = *old;
        else
            e.armed = m_runStart.isValid() ? m_clock() : QDateTime();
        e.monitor = *m;
        if (std::any_of(entries.begin(), entries.end(), [&](const Entry &x) { return x.monitor.name == m->name; })) {
            qCWarning(lcHeartbeat).noquote() << "heartbeat monitor" << m->name << "is named twice; the first one counts";
            continue;
        }
        entries.append(e);
    }
    // Entries whose name has left the settings are dropped here with their state. Pointers
    // obtained from entry() do not outlive this assignment.
    m_entries = entries;
    emit changed();
}

HeartbeatMonitors::Entry *HeartbeatMonitors::entry(const QString &name)
{
    for (Entry &e : m_entries)
        if (e.monitor.name == name)
            return &e;
    return nullptr;
}

bool HeartbeatMonitors::ping(const QString &name, const QString &source)
{
    Entry *e = entry(name);
    if (!e)
        return false;
    // Set before recover, so that the state saved there already contains this ping. A ping that
    // arrives in time is not written to disk.
    e->lastPing = m_clock();
    qCDebug(lcHeartbeat).noquote() << "ping of" << name << "from" << source;
    if (e->late)
        recover(*e, source);
    emit pinged(name);
    emit changed();
    return true;
}

void HeartbeatMonitors::check()
{
    if (m_ctx.Terminated())
        return;
    const QDateTime now = m_clock();
    // Late entries are skipped, which is what limits a silence to one page. An entry is due at the
    // exact moment of its deadline, not just after it.
    for (Entry &e : m_entries)
        if (!e.late && e.armed.isValid() && now >= e.deadline())
            page(e);
}

void HeartbeatMonitors::page(Entry &e)
{
    // Marked before the job is made, so a failure below does not lead to a new attempt every
    // second.
    e.late = true;
    e.lateSince = e.lastPing.isValid() && e.lastPing > e.armed ? e.lastPing : e.armed;
    const QString since = DateTimeText(toTDateTime(e.lateSince.toLocalTime()));
    qCWarning(lcHeartbeat).noquote() << "heartbeat monitor" << e.monitor.name << "has had no ping since" << since
                                     << "- paging" << e.monitor.numbers;
    try {
        JobItemParams p = m_jobs.creationDefaults(Now());
        p.Comment = HeartbeatMonitors::tr(TextLateComment).arg(e.monitor.name);
        p.NumberList = e.monitor.numbers;
        p.SpeechMessage = HeartbeatMonitors::tr(TextLateSpeech).arg(e.monitor.name, since);
        p.Status = jsStart;
        TJobItem *job = m_jobs.addJob(p, QString::fromLatin1(Origin));
        m_jobs.describe(*job, false); // gives it its reference
        // Kept for recover, and saved below so that a ping after a restart can still end this job.
        e.jobReference = job->Reference;
    } catch (const std::exception &ex) {
        // Still late: the state is kept, and the operator reads why nobody was paged.
        m_ctx.ReportError(QStringLiteral("heartbeat monitor %1 is late, but its page could not be made: %2")
                              .arg(e.monitor.name, errorText(ex)));
    }
    m_ctx.ShowStatus(HeartbeatMonitors::tr(TextLateComment).arg(e.monitor.name));
    saveState();
    emit changed();
}

void HeartbeatMonitors::recover(Entry &e, const QString &source)
{
    qCInfo(lcHeartbeat).noquote() << "heartbeat monitor" << e.monitor.name << "has recovered (a ping from" << source + u')'
                                  << "after quiet since" << DateTimeText(toTDateTime(e.lateSince.toLocalTime()));
    // The job is ended only while it is still open, has no exit code and is in the outbox;
    // otherwise its outcome is left as it is.
    if (TJobItem *job = e.jobReference.isEmpty() ? nullptr : m_jobs.find(e.jobReference);
        job && JobService::isOpen(*job) && job->ExitCode == jeNone && m_ctx.OutboxJobs.IndexOf(job) >= 0)
        m_jobs.finishJob(job->ID(), jeCaller, HeartbeatMonitors::tr(TextRecovered).arg(e.monitor.name));
    m_ctx.ShowStatus(HeartbeatMonitors::tr(TextRecovered).arg(e.monitor.name));
    // Cleared only now, since the log line and the job lookup above read these fields.
    e.late = false;
    e.lateSince = QDateTime();
    e.jobReference.clear();
    saveState();
}

QList<HeartbeatMonitors::Status> HeartbeatMonitors::monitors() const
{
    QList<Status> out;
    for (const Entry &e : m_entries) {
        Status s;
        s.monitor = e.monitor;
        // Lateness takes precedence over an earlier ping, and a ping restored from the state file
        // is enough for Fine.
        s.state = e.late ? State::Late : e.lastPing.isValid() ? State::Fine : State::Waiting;
        s.lastPing = e.lastPing;
        s.deadline = e.armed.isValid() ? e.deadline() : QDateTime();
        s.lateSince = e.lateSince;
        s.jobReference = e.jobReference;
        out.append(s);
    }
    return out;
}

QString HeartbeatMonitors::stateName(State state)
{
    switch (state) {
    case State::Waiting: return QStringLiteral("waiting");
    case State::Fine: return QStringLiteral("fine");
    case State::Late: return QStringLiteral("late");
    }
    return {};
}

void HeartbeatMonitors::loadState()
{
    QFile file(m_ctx.dataFile(QString::fromLatin1(StateFileName)));
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcHeartbeat).noquote() << "the heartbeat state" << file.fileName() << "cannot be read:" << file.errorString();
        return;
    }
    // Content that is not valid JSON yields empty objects, so every monitor then starts as if
    // there were no file.
    const QJsonObject monitors = QJsonDocument::fromJson(file.read(1024 * 1024)).object().value(QStringLiteral("monitors")).toObject();
    for (Entry &e : m_entries) {
        const QJsonObject o = monitors.value(e.monitor.name).toObject();
        if (o.isEmpty())
            continue;
        e.lastPing = QDateTime::fromString(o.value(QStringLiteral("lastPing")).toString(), Qt::ISODateWithMs);
        if (!o.value(QStringLiteral("late")).toBool())
            continue; // fine before: its clock starts with this run
        // With this flag restored check passes the entry over, and the next ping goes through
        // recover.
        e.late = true;
        e.lateSince = QDateTime::fromString(o.value(QStringLiteral("lateSince")).toString(), Qt::ISODateWithMs);
        e.jobReference = o.value(QStringLiteral("job")).toString();
        qCWarning(lcHeartbeat).noquote() << "heartbeat monitor" << e.monitor.name << "is still late from the last run";
    }
}

void HeartbeatMonitors::saveState() const
{
    QJsonObject monitors;
    for (const Entry &e : m_entries) {
        QJsonObject o{{QStringLiteral("late"), e.late}};
        if (e.lastPing.isValid())
            o.insert(QStringLiteral("lastPing"), e.lastPing.toString(Qt::ISODateWithMs));
        // Written only while late, matching loadState, which reads these two only when "late" is
        // true.
        if (e.late) {
            o.insert(QStringLiteral("lateSince"), e.lateSince.toString(Qt::ISODateWithMs));
            o.insert(QStringLiteral("job"), e.jobReference);
        }
        monitors.insert(e.monitor.name, o);
    }
    const QByteArray content = QJsonDocument(QJsonObject{{QStringLiteral("monitors"), monitors}}).toJson();
    QString error;
    if (!writeFileAtomically(m_ctx.dataFile(QString::fromLatin1(StateFileName)), content, &error))
        qCWarning(lcHeartbeat).noquote() << "the heartbeat state cannot be saved:" << error
                                         << "- a restart would not know which monitors are late";
}
