/*
 * Keeps job changes on disk between saves of the job file, as an append-only sequence of
 * checksummed records. replay reads the records into the run's lists and then opens the file, so
 * it comes before the commits it is to store. commit and commitLater build records on the calling
 * thread and queue them; the writer thread appends and syncs them, then reports the result.
 * dropThrough removes the records that a saved job file already holds. m_queueMutex covers the
 * queue and the sequence numbers, m_fileMutex the descriptor, the size and the list of kept
 * records; neither is taken while the other is held.
 */
#include "jobjournal.h"

#include "context.h"
#include "job.h"
#include "jobfile.h"
#include "jobsidecar.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcJournal, "quorlin.journal")

namespace {

constexpr char Magic[4] = {'Q', 'J', 'R', '1'};
// Magic (4 bytes), payload length (4) and payload CRC (4), both little-endian. The payload starts
// with its 8-byte sequence number, which is therefore at byte 12 of the record.
constexpr qsizetype HeaderSize = 12;
// No record comes near this: a length beyond it is damage, not a record.
constexpr quint32 LongestPayload = 256u << 20;

// The values are written to disk, so a changed number makes existing journals unreadable.
// parsePayload refuses a kind that is not listed here.
enum Kind : uint8_t { Put = 1, Remove = 2 };


// Remainders of the 256 byte values for the reflected CRC-32. For n = 128 seven shifts bring the
// bit down to 1 and the eighth step gives 0xEDB88320, so t[128] is the polynomial itself. The
// static is built once, on first use, also when two threads arrive together.
const std::array<quint32, 256> &crcTable()
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

void putU32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// A length followed by that many bytes, the form PayloadReader::bytes takes apart: a 3-byte text
// takes 4 + 3 = 7 bytes, an empty one just the 4 zero bytes of its length.
void putBytes(QByteArray &out, const QByteArray &bytes)
{
    putU32(out, quint32(bytes.size()));
    out.append(bytes);
}

// The checksum covers the payload alone; scan checks the header by its magic and by the limits on
// the length.
QByteArray frame(const QByteArray &payload)
{
    QByteArray out;
    out.reserve(HeaderSize + payload.size());
    out.append(Magic, 4);
    putU32(out, quint32(payload.size()));
    putU32(out, JobJournal::crc32(payload.constData(), payload.size()));
    out.append(payload);
    return out;
}

// The part that both kinds of record share; a Put goes on with its JSON and job content, a Remove
// ends here. With a 5-byte reference the head is 8 + 1 + 1 + 4 + 4 + 5 = 23 bytes, and the framed
// removal 35. Order and widths must match parsePayload.
QByteArray payloadHead(quint64 sequence, Kind kind, uint8_t folder, qint32 position, const QString &reference)
{
    QByteArray out;
    char b[8];
    qToLittleEndian(sequence, b);
    out.append(b, 8);
    out.append(char(kind));
    out.append(char(folder));
    putU32(out, quint32(position));
    putBytes(out, reference.toUtf8());
    return out;
}

// One record read back from the file.
struct Record
{
    quint64 sequence = 0;
    Kind kind = Put;
    uint8_t folder = 0;
    qint32 position = 0;
    QString reference;
    QByteArray data;    // the JSON of the sidecar fields
    QByteArray content; // the job file content holding the one job
};

// Reads a payload front to back, checking what is left before each step, so that a wrong length
// inside a record gives false and no read past the end. It keeps pointers into the payload, which
// must outlive it. After a false the position may already be past a length field, so parsing stops
// there.
class PayloadReader
{
public:
    explicit PayloadReader(const QByteArray &payload) : m_p(payload.constData()), m_end(m_p + payload.size()) {}
    bool u8(uint8_t &v)
    {
        if (m_end - m_p < 1)
            return false;
        v = uint8_t(*m_p++);
        return true;
    }
    bool u32(quint32 &v)
    {
        if (m_end - m_p < 4)
            return false;
        v = qFromLittleEndian<quint32>(m_p);
        m_p += 4;
        return true;
    }
    bool u64(quint64 &v)
    {
        if (m_end - m_p < 8)
            return false;
        v = qFromLittleEndian<quint64>(m_p);
        m_p += 8;
        return true;
    }
    bool bytes(QByteArray &out)
    {
        quint32 n = 0;
        // The length is compared with the bytes left, as 64-bit numbers, before the pointer moves;
        // adding an unchecked length first could carry it past the buffer.
        if (!u32(n) || quint64(m_end - m_p) < n)
            return false;
        out = QByteArray(m_p, qsizetype(n));
        m_p += n;
        return true;
    }
    bool atEnd() const { return m_p == m_end; }

private:
    const char *m_p;
    const char *m_end;
};

// Refuses an unknown kind, a folder other than 0 or 1, an empty reference and leftover bytes. The
// reference has to be there because it is the only link between a record and its job.
bool parsePayload(const QByteArray &payload, Record &r)
{
    PayloadReader in(payload);
    uint8_t kind = 0;
    quint32 position = 0;
    QByteArray reference;
    if (!in.u64(r.sequence) || !in.u8(kind) || !in.u8(r.folder) || !in.u32(position) || !in.bytes(reference))
        return false;
    if ((kind != Put && kind != Remove) || r.folder > 1)
        return false;
    r.kind = Kind(kind);
    r.position = qint32(position);
    r.reference = QString::fromUtf8(reference);
    if (r.kind == Put && (!in.bytes(r.data) || !in.bytes(r.content)))
        return false;
    return in.atEnd() && !r.reference.isEmpty();
}

// The records of `file` that are whole and sound, and where the sound part ends.
struct Scan
{
    std::vector<Record> records;
    std::vector<qint64> offsets;
    qint64 goodLength = 0;
    QString damage; // what is wrong after goodLength (empty: nothing)
};

// Walks from record to record by their lengths and stops at the first one that fails a check,
// since without a sound length the start of the next is unknown. A 35-byte record followed by 7
// stray bytes gives one record, goodLength 35 and the damage "cut short at byte 35". An empty file
// gives no records and no damage.
Scan scan(const QByteArray &file)
{
    Scan s;
    qint64 at = 0;
    const qint64 size = file.size();
    while (at < size) {
        const char *p = file.constData() + at;
        if (size - at < HeaderSize) {
            s.damage = QStringLiteral("a record cut short at byte %1 (%2 of its header's %3 bytes)")
                           .arg(at).arg(size - at).arg(HeaderSize);
            break;
        }
        if (std::memcmp(p, Magic, 4) != 0) {
            s.damage = QStringLiteral("no record begins at byte %1").arg(at);
            break;
        }
        const quint32 length = qFromLittleEndian<quint32>(p + 4);
        const quint32 crc = qFromLittleEndian<quint32>(p + 8);
        if (length > LongestPayload) {
            s.damage = QStringLiteral("the record at byte %1 gives an impossible length").arg(at);
            break;
        }
        if (size - at - HeaderSize < qint64(length)) {
            s.damage = QStringLiteral("a record cut short at byte %1 (%2 of its %3 bytes)")
                           .arg(at).arg(size - at).arg(HeaderSize + length);
            break;
        }
        if (JobJournal::crc32(p + HeaderSize, length) != crc) {
            s.damage = QStringLiteral("the record at byte %1 does not match its checksum").arg(at);
            break;
        }
        Record r;
        if (!parsePayload(QByteArray(p + HeaderSize, length), r)) {
            s.damage = QStringLiteral("the record at byte %1 cannot be read").arg(at);
            break;
        }
        // Only a record that passed every check gets here: records and offsets grow together, and
        // goodLength ends up just behind it.
        s.records.push_back(std::move(r));
        s.offsets.push_back(at);
        at += HeaderSize + length;
        s.goodLength = at;
    }
    return s;
}

// write may take fewer bytes than asked or be interrupted by a signal, so it is repeated until
// nothing is left. On failure some of the bytes may already be in the file, and err is set only
// then; callers use an err of 0 to tell that a later sync failed instead.
bool writeAll(int fd, const char *p, qint64 n, int &err)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, size_t(n));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            return false;
        }
        p += w;
        n -= w;
    }
    return true;
}

// An fsync of a file does not promise that its directory entry is on disk; for that the folder
// itself is opened and synced.
bool syncFolder(const QString &file, int &err)
{
    const int dir = ::open(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        err = errno;
        return false;
    }
    const bool ok = ::fsync(dir) == 0;
    if (!ok)
        err = errno;
    ::close(dir);
    return ok;
}

// Applies one put to the run's lists.
bool applyPut(Context &ctx, const Record &r, QString &problem)
{
    // The record is decoded into lists of its own, so one that cannot be read leaves the run's
    // lists unchanged.
    TJob outbox(&ctx.Config);
    TJob sent(&ctx.Config);
    try {
        JobFile::Deserialize(r.content, outbox, sent);
    } catch (const std::exception &e) {
        problem = errorText(e);
        return false;
    }
    // recordFor puts the job into the outbox part whatever list it came from; the list it belongs
    // to is told by r.folder, not by the part it is found in.
    TJob &from = outbox.Count() == 1 ? outbox : sent;
    if (from.Count() != 1) {
        problem = QStringLiteral("the record holds no single job");
        return false;
    }
    TJobItem *read = from.Items(0);
    // JSON that does not parse yields an empty object, and the job then gets empty extras and
    // empty message lists.
    const QJsonObject data = QJsonDocument::fromJson(r.data).object();
    read->Reference = r.reference;
    read->Extra = data.value(QLatin1String("extra")).toObject().toVariantMap();
    const QJsonObject messages = data.value(QLatin1String("messages")).toObject();
    for (const JobSidecar::MessageListName &l : JobSidecar::MessageLists) {
        QStringList list;
        for (const QJsonValue &v : messages.value(QLatin1String(l.name)).toArray())
            list << v.toString();
        read->WaveMessages.*l.list = list;
    }
    TJob &target = r.folder == 0 ? ctx.OutboxJobs : ctx.SentJobs;
    // Looking the job up by reference lets a record be applied twice: the second time it
    // overwrites the same job instead of adding another. A job that has changed folders since the
    // job file was saved is moved to the folder of the record.
    TJobItem *job = JobSidecar::findByReference(ctx, r.reference);
    if (!job)
        job = target.NewItem();
    else if (job->Job() != &target)
        job->SetJob(&target);
    // The item read comes from a temporary list and has no parent of use here, so the parent the
    // job had is put back after the copy.
    TJobItem *parent = job->Parent();
    job->CopyFrom(*read);
    job->SetParent(parent);
    // Other records may have left the list shorter than it was when this one was written: position
    // 7 in a list of 3 becomes 2, and a negative one becomes 0. The job is in the list by now, so
    // the upper bound is at least 0.
    job->SetIndex(std::clamp(r.position, 0, target.Count() - 1));
    return true;
}

} // namespace

// The common CRC-32, with all bits set at the start and inverted at the end: the text "123456789"
// gives 0xCBF43926, and empty data gives 0.
quint32 JobJournal::crc32(const char *data, qsizetype size)
{
    const auto &table = crcTable();
    quint32 c = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < size; ++i)
        c = table[(c ^ uint8_t(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The name is appended to the whole file name, extension included: "a.job" has its journal in
// "a.job.journal". The copy of a damaged journal and the temporary file of dropThrough add their
// own endings to that.
QString JobJournal::path(const QString &jobFilePath)
{
    return jobFilePath + QStringLiteral(".journal");
}

JobJournal::JobJournal(Context &ctx, const QString &jobFilePath, QObject *parent)
    : QObject(parent)
    , m_ctx(ctx)
    , m_path(path(jobFilePath))
{
    // Started in the body, after every member has been constructed, because writerLoop uses the
    // mutexes and the queue at once.
    m_writer = std::thread([this] { writerLoop(); });
}

// Stores what still waits before it returns: writerLoop leaves only when the queue is empty. The
// flag is set under the mutex so that the writer cannot miss the wake-up between its test and its
// wait, and the file is closed after the join because the writer uses it until then.
JobJournal::~JobJournal()
{
    {
        const std::lock_guard lock(m_queueMutex);
        m_stopping = true;
    }
    m_queueWake.notify_all();
    m_writer.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

// The item is copied into a one-job list because Serialize writes whole lists; the copy loses its
// parent, which is not in that list. The reference goes into the head and the extras and message
// lists into the JSON, from where applyPut sets them again. Folder 1 stands for the sent jobs, 0
// for anything else.
QByteArray JobJournal::recordFor(const TJobItem &item, quint64 sequence) const
{
    TJob one(&m_ctx.Config);
    TJob none;
    TJobItem *copy = one.NewItem();
    copy->CopyFrom(item);
    copy->SetParent(nullptr);
    const uint8_t folder = item.Job() == &m_ctx.SentJobs ? 1 : 0;
    QByteArray payload = payloadHead(sequence, Put, folder, qint32(item.Index()), item.Reference);
    QJsonObject messages;
    for (const JobSidecar::MessageListName &l : JobSidecar::MessageLists)
        messages.insert(QLatin1String(l.name), QJsonArray::fromStringList(item.WaveMessages.*l.list));
    QJsonObject data;
    data.insert(QLatin1String("extra"), QJsonObject::fromVariantMap(item.Extra));
    data.insert(QLatin1String("messages"), messages);
    putBytes(payload, QJsonDocument(data).toJson(QJsonDocument::Compact));
    putBytes(payload, JobFile::Serialize(one, none));
    return frame(payload);
}

// Folder and position are zero because replay finds the job to delete by its reference alone.
QByteArray JobJournal::removalRecordFor(const QString &reference, quint64 sequence)
{
    return frame(payloadHead(sequence, Remove, 0, 0, reference));
}

// Applies the sound records to the run's lists, sets the next sequence number and opens the file
// for appending. The jobs of the job file have to be in the lists already, or the records would
// have nothing to update. Problems do not stop it where it can go on: they are gathered in the
// warning, and a record that cannot be applied is skipped.
JobJournal::ReplayResult JobJournal::replay()
{
    ReplayResult result;
    QFile file(m_path);
    QByteArray content;
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            result.warning = QStringLiteral("the journal %1 cannot be read (%2): the changes it holds are not applied")
                                 .arg(m_path, file.errorString());
            qCWarning(lcJournal).noquote() << result.warning;
            // m_reopen is not set here: the file holds changes that nobody has read, so later
            // commits fail with this reason instead of adding to it.
            m_openError = result.warning;
            return result;
        }
        content = file.readAll();
        file.close();
    }
    Scan s = scan(content);
    if (!s.damage.isEmpty()) {
        const QString kept = m_path + QStringLiteral(".damaged");
        // QFile::copy does not overwrite, so an earlier copy has to go first.
        QFile::remove(kept);
        const bool copied = QFile::copy(m_path, kept);
        result.warning = QStringLiteral("the journal %1 is damaged: %2; the %3 records before it are applied, "
                                        "nothing from there on (%4)")
                             .arg(m_path, s.damage)
                             .arg(s.records.size())
                             .arg(copied ? QStringLiteral("the whole journal is kept as ") + kept
                                         : QStringLiteral("it could not be kept as ") + kept);
        qCWarning(lcJournal).noquote() << result.warning;
    }
    // In the order they were committed.
    std::vector<size_t> order(s.records.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorting indices leaves the records in file order, which the pairing with s.offsets further
    // down relies on.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return s.records[a].sequence < s.records[b].sequence; });
    quint64 last = 0;
    for (size_t i : order) {
        const Record &r = s.records[i];
        last = std::max(last, r.sequence);
        if (r.kind == Remove) {
            if (TJobItem *job = JobSidecar::findByReference(m_ctx, r.reference))
                delete job;
            // Counted also when the job is already gone, as the job file may have been saved after
            // the removal.
            ++result.applied;
            continue;
        }
        QString problem;
        if (applyPut(m_ctx, r, problem)) {
            ++result.applied;
        } else {
            const QString line = QStringLiteral("the journal's record of job %1 cannot be applied: %2").arg(r.reference, problem);
            qCWarning(lcJournal).noquote() << line;
            result.warning += (result.warning.isEmpty() ? QString() : QStringLiteral("; ")) + line;
        }
    }
    if (result.applied > 0) {
        qCInfo(lcJournal).noquote() << "applied" << result.applied << "changes from the journal" << m_path
                                    << "that the job file did not hold yet";
        m_ctx.RefreshView();
    }
    {
        const std::lock_guard lock(m_queueMutex);
        // New numbers go on above those in the file: after records 41 and 42 the next is 43. With
        // an empty journal last is 0, so the next is at least 1.
        m_nextSequence = std::max(m_nextSequence, last + 1);
    }
    QString error;
    {
        const std::lock_guard lock(m_fileMutex);
        for (size_t i = 0; i < s.records.size(); ++i)
            m_kept.push_back({s.records[i].sequence, s.offsets[i]});
    }
    if (!openForAppend(&error)) {
        m_openError = error;
        // Everything in the file (if any) has been read: a later commit may
        // open it once the folder takes it again (a full disk, no inode left).
        m_reopen = true;
        result.warning += (result.warning.isEmpty() ? QString() : QStringLiteral("; ")) + error;
        qCWarning(lcJournal).noquote() << error;
        return result;
    }
    // What follows the last good record goes, so that new records are not appended after damage.
    const std::lock_guard lock(m_fileMutex);
    if (m_size > s.goodLength) {
        if (::ftruncate(m_fd, s.goodLength) != 0 || ::fdatasync(m_fd) != 0)
            qCWarning(lcJournal).noquote() << "the damaged end of the journal" << m_path
                                           << "cannot be cut off:" << systemError(errno);
        else
            m_size = s.goodLength;
    }
    return result;
}

// Does nothing when the file is open already. It takes m_fileMutex itself, so callers must not
// hold it. With O_APPEND each write lands at the current end, and no seek is needed after the file
// has been cut. m_fd is set last, so a failure leaves it unset.
bool JobJournal::openForAppend(QString *error)
{
    const std::lock_guard lock(m_fileMutex);
    if (m_fd >= 0)
        return true;
    const bool existed = QFileInfo::exists(m_path);
    // Read as well as appended: dropThrough reads back the records it keeps.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        if (error)
            *error = QStringLiteral("the journal %1 cannot be opened: %2").arg(m_path, systemError(err));
        return false;
    }
    struct stat st {};
    ::fstat(fd, &st);
    m_size = st.st_size;
    int err = 0;
    // A new file's name must be on disk too before a record in it counts.
    if (!existed && !syncFolder(m_path, err)) {
        ::close(fd);
        if (error)
            *error = QStringLiteral("the journal %1 cannot be synced: %2").arg(m_path, systemError(err));
        return false;
    }
    m_fd = fd;
    m_openError.clear();
    return true;
}

// Returns true only once the bytes are synced. After a failure m_size and m_kept are as before, so
// the next record gets the offset this one would have had.
bool JobJournal::appendAndSync(const QByteArray &bytes, QString *error)
{
    if (m_reopen) {
        QString why;
        if (!openForAppend(&why)) {
            if (error)
                *error = why;
            return false;
        }
        m_reopen = false;
        qCInfo(lcJournal).noquote() << "the journal" << m_path << "is open again";
    }
    const std::lock_guard lock(m_fileMutex);
    if (m_fd < 0) {
        if (error)
            *error = m_openError.isEmpty() ? QStringLiteral("the journal %1 is not open").arg(m_path) : m_openError;
        return false;
    }
    int err = 0;
    // An err still at 0 means that the write went through and the sync failed, so the reason is in
    // errno.
    if (!writeAll(m_fd, bytes.constData(), bytes.size(), err) || ::fdatasync(m_fd) != 0) {
        if (err == 0)
            err = errno;
        // A part written is cut off again, so that the next record does not follow it.
        if (::ftruncate(m_fd, m_size) != 0)
            qCWarning(lcJournal).noquote() << "a failed record stays at the end of the journal" << m_path
                                           << "(it is not applied at the next start):" << systemError(errno);
        if (error)
            *error = QStringLiteral("the journal %1 cannot be written: %2").arg(m_path, systemError(err));
        return false;
    }
    // The sequence numbers are at byte 12 of each record.
    qint64 at = 0;
    // One call may carry the records of several commits, and dropThrough needs the offset of each.
    // With m_size at 100, records of 35 and 60 bytes are noted at 100 and 135; m_size becomes 195
    // only after the loop, as the offsets count from its old value.
    while (at < bytes.size()) {
        const quint32 length = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        m_kept.push_back({qFromLittleEndian<quint64>(bytes.constData() + at + HeaderSize), m_size + at});
        at += HeaderSize + length;
    }
    m_size += bytes.size();
    return true;
}

// The caller holds m_queueMutex, which guards m_nextSequence. The items are turned into bytes
// here, on the caller's thread, so the writer never touches a job. A job without a reference is
// given one first, since parsePayload refuses a record that has none. With nothing changed or
// removed the bytes stay empty and the writer reports success.
QByteArray JobJournal::buildBatch(const QList<const TJobItem *> &changed, const QStringList &removed,
                                  quint64 &lastSequence, int &records)
{
    QByteArray bytes;
    for (const TJobItem *item : changed) {
        JobSidecar::ensureReference(const_cast<TJobItem &>(*item));
        lastSequence = m_nextSequence++;
        bytes += recordFor(*item, lastSequence);
        ++records;
    }
    for (const QString &reference : removed) {
        lastSequence = m_nextSequence++;
        bytes += removalRecordFor(reference, lastSequence);
        ++records;
    }
    return bytes;
}

void JobJournal::enqueue(Batch batch)
{
    {
        const std::lock_guard lock(m_queueMutex);
        m_queue.push_back(std::move(batch));
    }
    m_queueWake.notify_one();
}

// Blocks until the writer has synced the batch or failed. An empty text stands for success, which
// works because appendAndSync gives a text on each of its failures.
bool JobJournal::commit(const QList<const TJobItem *> &changed, QString *error, const QStringList &removed)
{
    auto promise = std::make_shared<std::promise<QString>>();
    std::future<QString> result = promise->get_future();
    Batch batch;
    {
        // Numbering and queueing happen under one lock, so that records reach the file in the
        // order of their numbers; dropThrough relies on that when it cuts at one place. The lock
        // is released before the wait, as the writer needs it to fetch the batch.
        const std::lock_guard lock(m_queueMutex);
        batch.bytes = buildBatch(changed, removed, batch.lastSequence, batch.records);
        batch.done = [promise](bool ok, const QString &why) { promise->set_value(ok ? QString() : why); };
        m_queue.push_back(std::move(batch));
    }
    m_queueWake.notify_one();
    const QString why = result.get();
    if (!why.isEmpty() && error)
        *error = why;
    return why.isEmpty();
}

// Like commit but without the wait: done runs later, from the event loop of this object's thread.
// Calls still pending when the journal is destroyed are dropped with it, although their records
// have been written.
void JobJournal::commitLater(const QList<const TJobItem *> &changed, const QStringList &removed,
                             std::function<void(bool, const QString &)> done)
{
    Batch batch;
    {
        const std::lock_guard lock(m_queueMutex);
        batch.bytes = buildBatch(changed, removed, batch.lastSequence, batch.records);
        // Back on this object's thread.
        QPointer<JobJournal> self(this);
        batch.done = [self, done = std::move(done)](bool ok, const QString &why) {
            if (self)
                QMetaObject::invokeMethod(self.data(), [done, ok, why] { done(ok, why); }, Qt::QueuedConnection);
        };
        m_queue.push_back(std::move(batch));
    }
    m_queueWake.notify_one();
}

// Takes the whole queue at once and writes it without the lock, so that commits can queue up
// during a slow sync. The batches of one round share their fate: if the write fails, each of them
// is told so, and none is tried again.
void JobJournal::writerLoop()
{
    for (;;) {
        std::deque<Batch> batches;
        {
            std::unique_lock lock(m_queueMutex);
            m_queueWake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return; // stopping, with nothing left to write
            batches.swap(m_queue);
        }
        // Everything that waited goes out in one write and one sync.
        QByteArray bytes;
        int records = 0;
        for (const Batch &b : batches) {
            bytes += b.bytes;
            records += b.records;
        }
        QString error;
        const bool ok = bytes.isEmpty() || appendAndSync(bytes, &error);
        if (!ok)
            qCWarning(lcJournal).noquote() << records << "changes were not stored:" << error;
        for (Batch &b : batches)
            b.done(ok, error);
    }
}

// The number given out last, whether or not its record has been written yet.
quint64 JobJournal::lastSequence() const
{
    const std::lock_guard lock(m_queueMutex);
    return m_nextSequence - 1;
}

qint64 JobJournal::size() const
{
    const std::lock_guard lock(m_fileMutex);
    return m_size;
}

// Removes the records up to and including `sequence`, the last change that the saved job file
// holds. With records 5, 6 and 7 at offsets 0, 35 and 95 and a size of 140, 7 empties the file, 4
// changes nothing, and 5 leaves 105 bytes with 6 at 0 and 7 at 60. The file mutex is held
// throughout, so no append can fall between the copy and the exchange.
bool JobJournal::dropThrough(quint64 sequence, QString *error)
{
    const std::lock_guard lock(m_fileMutex);
    if (m_fd < 0 || m_kept.empty())
        return true;
    // Everything from this record to the end of the file stays, which is right because m_kept is
    // in file order and the numbers rise with it.
    const auto firstKept = std::find_if(m_kept.begin(), m_kept.end(), [&](const Kept &k) { return k.sequence > sequence; });
    auto failed = [&](const QString &what, int err) {
        const QString text = QStringLiteral("the journal %1 cannot be shortened after the save (%2: %3); "
                                            "its records are applied once more at the next start")
                                 .arg(m_path, what, systemError(err));
        qCWarning(lcJournal).noquote() << text;
        if (error)
            *error = text;
        return false;
    };
    if (firstKept == m_kept.end()) {
        // The save holds every record: the file is emptied.
        if (::ftruncate(m_fd, 0) != 0 || ::fdatasync(m_fd) != 0)
            return failed(QStringLiteral("emptying"), errno);
        m_kept.clear();
        m_size = 0;
        return true;
    }
    if (firstKept == m_kept.begin())
        return true; // the save holds none of them
    // Records after the save's snapshot stay: they go to a new file that replaces the journal.
    const qint64 from = firstKept->offset;
    QByteArray tail(m_size - from, Qt::Uninitialized);
    qint64 got = 0;
    while (got < tail.size()) {
        const ssize_t n = ::pread(m_fd, tail.data() + got, size_t(tail.size() - got), from + got);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes means that the file ends before m_size; errno says nothing then, so EIO is
        // reported.
        if (n <= 0)
            return failed(QStringLiteral("reading"), n < 0 ? errno : EIO);
        got += n;
    }
    const QString temporary = m_path + QStringLiteral(".new");
    // Opened for reading and appending because this descriptor becomes m_fd. It goes on naming the
    // same file after the rename.
    const int fd = ::open(QFile::encodeName(temporary).constData(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed(QStringLiteral("creating ") + temporary, errno);
    int err = 0;
    if (!writeAll(fd, tail.constData(), tail.size(), err) || ::fdatasync(fd) != 0) {
        const int e = err ? err : errno;
        ::close(fd);
        ::unlink(QFile::encodeName(temporary).constData());
        return failed(QStringLiteral("writing ") + temporary, e);
    }
    // rename replaces the name in one step, so a kill leaves either the full journal or the
    // shortened one; the tail has been synced before, so the new name never stands for a
    // half-written file.
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(m_path).constData()) != 0) {
        const int e = errno;
        ::close(fd);
        ::unlink(QFile::encodeName(temporary).constData());
        return failed(QStringLiteral("renaming"), e);
    }
    syncFolder(m_path, err);
    ::close(m_fd);
    m_fd = fd;
    std::vector<Kept> kept;
    // The offsets move down by the length of the part removed, so the first record kept is at 0
    // again.
    for (auto it = firstKept; it != m_kept.end(); ++it)
        kept.push_back({it->sequence, it->offset - from});
    m_kept.swap(kept);
    m_size = tail.size();
    return true;
}
