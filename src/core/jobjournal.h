#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class Context;
class TJobItem;

/**
 * The journal of the jobs: an append-only file beside the job file
 * ("Quorlin.job.journal" beside "Quorlin.job") that holds every change of a
 * job since the last full save. A change is durable once commit() returns
 * true: its record is written and `fdatasync`ed. The job file stays the
 * format of record; the journal only bridges the time until the next save
 * holds the change, after which its records are dropped.
 *
 * Why a file of our own and not a small database: a record is one append and
 * one sync whatever the number of jobs, the state it restores is the job
 * file's own record form (so a replayed job is byte for byte what a save
 * would have written), and nothing else in the data folder gains a second
 * format of record with its own locking and recovery.
 *
 * Records, little-endian:
 *
 *     magic "QJR1" | u32 payload length | u32 CRC-32 (IEEE) of the payload | payload
 *     payload: u64 sequence | u8 kind (1 put, 2 remove) | u8 folder (0 outbox, 1 sent)
 *              | i32 position | u32 n, n bytes reference (UTF-8)
 *              | u32 n, n bytes JSON {"extra": {...}, "messages": {...}}
 *              | u32 n, n bytes job file content holding the one job (put only)
 *
 * A put carries all the job is (its job file record, its reference, its extra
 * data and all four message lists), so replaying it restores the job exactly,
 * however often it is replayed; a remove names the job by its reference.
 *
 * - Group commit: the records of every commit that is waiting when the writer
 *   thread takes its turn go out in one write and one sync.
 * - At start, replay() applies the records to the jobs just read from the job
 *   file, in the order they were committed. A record cut short at the end (a
 *   kill or a power cut during its write) or one whose checksum does not match
 *   is never applied, nor anything after it; the log says so, replay() returns
 *   the warning, the damaged journal is kept beside it
 *   ("Quorlin.job.journal.damaged") and the journal goes on from the last good
 *   record.
 * - Every record has a sequence number. A save takes lastSequence() with its
 *   snapshot and, once the job file and sidecar are on disk, calls
 *   dropThrough(): the records the save holds leave the journal (the file is
 *   emptied, or what came after the snapshot is rewritten to a new file that
 *   replaces it atomically). A kill between the save and the drop replays
 *   records the job file already holds, which puts the same state again.
 *
 * commit() and commitLater() are called on the thread that owns the jobs (the
 * event loop): the records are built there, only their bytes cross to the
 * writer thread.
 */
class JobJournal : public QObject
{
    Q_OBJECT
public:
    /** The journal's path beside the job file `jobFilePath`. */
    static QString path(const QString &jobFilePath);

    /** The journal of the jobs of `ctx` whose job file is `jobFilePath`. */
    JobJournal(Context &ctx, const QString &jobFilePath, QObject *parent = nullptr);
    ~JobJournal() override;

    struct ReplayResult
    {
        int applied = 0; ///< records applied
        QString warning; ///< empty, or what was damaged and not applied (also logged)
    };
    /**
     * Applies the journal to the jobs of the context (read from the job file just
     * before) and opens it for appending. Jobs it changes take their place in
     * their folder; the views are refreshed. A journal that cannot be opened
     * is said in the warning; commits then fail with the reason until the
     * file can be opened (each commit tries again), as when the folder had
     * no room for it at start.
     */
    ReplayResult replay();

    /**
     * Makes `changed` (jobs of the outbox or the sent jobs, each stored as it
     * is now) and the removal of the jobs with the references in `removed`
     * durable. Returns once the records are written and synced; false with
     * the reason in `error` when they could not be (nothing of them is then
     * applied at the next start). Jobs without a reference get one.
     */
    bool commit(const QList<const TJobItem *> &changed, QString *error, const QStringList &removed = {});

    /**
     * The same without waiting: `done` runs on this object's thread once the
     * records are durable (true) or have failed (false, the reason). Commits
     * that wait together share one write and one sync.
     */
    void commitLater(const QList<const TJobItem *> &changed, const QStringList &removed,
                     std::function<void(bool ok, const QString &error)> done);

    /** The sequence number of the last record committed or waiting (0: none yet). */
    quint64 lastSequence() const;

    /**
     * The records up to `sequence` are held by a full save: they leave the
     * journal. False (logged) when the journal could not be shortened; its
     * records are then replayed once more at the next start, which is harmless.
     */
    bool dropThrough(quint64 sequence, QString *error = nullptr);

    /** Bytes the journal file holds now (for tests and the log). */
    qint64 size() const;

    /**
     * For tests: the record of one change, as commit() writes it, so that a
     * test can cut, damage or concatenate records.
     */
    QByteArray recordFor(const TJobItem &item, quint64 sequence) const;
    static QByteArray removalRecordFor(const QString &reference, quint64 sequence);
    /** CRC-32 (IEEE 802.3, as zlib computes it). */
    static quint32 crc32(const char *data, qsizetype size);

private:
    struct Batch
    {
        QByteArray bytes;
        quint64 lastSequence = 0;
        int records = 0;
        std::function<void(bool, const QString &)> done;
    };
    struct Kept
    {
        quint64 sequence;
        qint64 offset;
    };

    bool openForAppend(QString *error);
    void enqueue(Batch batch);
    void writerLoop();
    bool appendAndSync(const QByteArray &bytes, QString *error);
    QByteArray buildBatch(const QList<const TJobItem *> &changed, const QStringList &removed, quint64 &lastSequence,
                          int &records);

    Context &m_ctx;
    const QString m_path;
    mutable std::mutex m_fileMutex; // the descriptor, m_kept and m_size
    int m_fd = -1;
    QString m_openError;
    std::atomic<bool> m_reopen{false}; // not opened at replay, for a reason that may pass: tried again at each write
    qint64 m_size = 0;
    std::vector<Kept> m_kept; // the records in the file: their sequence and offset

    mutable std::mutex m_queueMutex;
    std::condition_variable m_queueWake;
    std::deque<Batch> m_queue;
    quint64 m_nextSequence = 1;
    bool m_stopping = false;
    std::thread m_writer;
};
