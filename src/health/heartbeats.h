#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

class Context;
class JobService;

/**
 * One heartbeat monitor of the settings (Config.HeartbeatMonitors): a line
 * "name=interval,grace,numbers" with the seconds a ping is expected in, the
 * seconds it may come late, and whom to page: numbers (comma text) or the
 * name of a number list of the settings (Config.HttpNumberLists).
 */
struct HeartbeatMonitor
{
    QString name;
    int intervalSeconds = 0;
    int graceSeconds = 0;
    QString target;  ///< as written: numbers or a list's name
    QString numbers; ///< the numbers paged, as comma text

    /** The monitor a settings line describes, or none with the reason in `error`. */
    static std::optional<HeartbeatMonitor> parse(const QString &line, const QStringList &numberLists, QString *error = nullptr);
    /** Letters, digits, '-', '_' and '.': a name that a URL path carries as it is. */
    static bool validName(const QString &name);
};

/**
 * The heartbeat monitors of a run: a dead man's switch for the monitoring
 * upstream. Each ping (HTTP, or an Alertmanager notification of an
 * always-firing alert) resets a monitor's clock. A monitor that has had no
 * ping for interval + grace is late: it pages its numbers once, with a job
 * whose message says which monitor went quiet and since when. A ping
 * afterwards logs the recovery and ends that job unless someone has
 * acknowledged it already.
 *
 * The state lasts across restarts (a file in the data folder, written
 * atomically whenever a monitor turns late or recovers): a late monitor
 * stays late without paging again, and a monitor that was fine gets a full
 * interval + grace from the start of the run before it can page.
 */
class HeartbeatMonitors : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *StateFileName = "Quorlin.heartbeats";
    /** The door name of the jobs that page (JobService::origin). */
    static constexpr const char *Origin = "heartbeat";

    HeartbeatMonitors(Context &ctx, JobService &jobs, QObject *parent = nullptr);
    ~HeartbeatMonitors() override;

    /** The clock (UTC) that pings and deadlines are read on; tests replace it. */
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    /**
     * Reads the monitors of the settings and the state file, and starts
     * checking every second. Lines that cannot be read are logged and left out.
     */
    void start();
    /** Reads the monitors of the settings again (after the settings changed); a monitor keeps its state by its name. */
    void reload();
    /** Records a ping of the monitor `name` from `source` (for the log); false when there is no such monitor. */
    bool ping(const QString &name, const QString &source);
    /** Pages the monitors whose time has run out; runs every second once started. */
    void check();

    enum class State { Waiting, Fine, Late };
    struct Status
    {
        HeartbeatMonitor monitor;
        State state = State::Waiting; ///< Waiting: no ping yet in this run or before
        QDateTime lastPing;           ///< invalid before the first
        QDateTime deadline;           ///< when it turns late without a ping
        QDateTime lateSince;          ///< the time of the last sign of life, while late
        QString jobReference;         ///< the job that paged, while late
    };
    QList<Status> monitors() const;
    static QString stateName(State state);

signals:
    /** The monitor `name` has been pinged. */
    void pinged(const QString &name);
    /** A monitor's state or last ping changed. */
    void changed();

private:
    struct Entry;
    Entry *entry(const QString &name);
    void page(Entry &e);
    void recover(Entry &e, const QString &source);
    void loadState();
    void saveState() const;

    Context &m_ctx;
    JobService &m_jobs;
    std::function<QDateTime()> m_clock;
    QDateTime m_runStart;
    QList<Entry> m_entries;
    QTimer m_timer;
};
