#include "jobsidecar.h"

#include "atomicfile.h"
#include "context.h"
#include "jobfile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSet>
#include <QUuid>
#include <cstring>
#include <tuple>
#include <vector>

Q_LOGGING_CATEGORY(lcSidecar, "quorlin.jobs")

namespace JobSidecar {

namespace {

// parse() accepts this number only; raising it makes existing sidecars unreadable unless parse()
// learns to take the older one too.
constexpr int Version = 1;


// The fields are gathered into one buffer and hashed at once: a job's fields
// are many and short, and each addData has a cost of its own.
class Hasher
{
public:
    Hasher() { m_data.reserve(2048); }
    void bytes(const QByteArray &b)
    {
        integer(b.size());
        m_data += b;
    }
    void text(const AnsiString &s) { bytes(s.bytes()); }
    void lines(const AnsiStringList &l)
    {
        integer(l.size());
        for (const AnsiString &s : l)
            text(s);
    }
    void integer(qint64 v) { m_data.append(reinterpret_cast<const char *>(&v), sizeof v); }
    void real(double v)
    {
        qint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        integer(bits);
    }
    QString result() const
    {
        return QString::fromLatin1(QCryptographicHash::hash(m_data, QCryptographicHash::Blake2b_256).left(16).toHex());
    }

private:
    QByteArray m_data;
};

QJsonArray toJson(const QStringList &list)
{
    QJsonArray a;
    for (const QString &s : list)
        a.append(s);
    return a;
}

// Fills `out` only when the whole value is an array of strings; on false, `out` is untouched.
bool fromJson(const QJsonValue &value, QStringList &out)
{
    if (!value.isArray())
        return false;
    QStringList list;
    for (const QJsonValue &v : value.toArray()) {
        if (!v.isString())
            return false;
        list << v.toString();
    }
    out = list;
    return true;
}

// One job's record from the sidecar. `used` is set once a job has received it; entries still
// unused at the end of read() are dropped.
struct Entry
{
    QString folder;
    int index = -1;
    QString fingerprint;
    QString reference;
    QVariantMap extra;
    QJsonObject messages;
    bool used = false;
};

// Returns the usable entries. `error` is set only when the file as a whole is refused; single
// entries without a fingerprint are skipped silently.
QList<Entry> parse(const QByteArray &data, QString &error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
    if (doc.isNull()) {
        error = parseError.errorString();
        return {};
    }
    const QJsonObject root = doc.object();
    // A missing version reads as 0, and so does a root that is not an object, so both are refused
    // here.
    if (root.value(QStringLiteral("version")).toInt() != Version) {
        error = QStringLiteral("unknown version %1").arg(root.value(QStringLiteral("version")).toVariant().toString());
        return {};
    }
    QList<Entry> entries;
    for (const QJsonValue &v : root.value(QStringLiteral("jobs")).toArray()) {
        const QJsonObject o = v.toObject();
        Entry e;
        e.folder = o.value(QStringLiteral("folder")).toString();
        // Positions start at 0, so an entry without an index never matches by place and can only
        // be found by its fingerprint.
        e.index = o.value(QStringLiteral("index")).toInt(-1);
        e.fingerprint = o.value(QStringLiteral("fingerprint")).toString();
        e.reference = o.value(QStringLiteral("reference")).toString();
        e.extra = o.value(QStringLiteral("extra")).toObject().toVariantMap();
        e.messages = o.value(QStringLiteral("messages")).toObject();
        // Without a fingerprint nothing could confirm that the entry belongs to a job.
        if (e.fingerprint.isEmpty())
            continue;
        entries.append(e);
    }
    return entries;
}

void apply(const Entry &e, TJobItem &job)
{
    job.Reference = e.reference;
    job.Extra = e.extra;
    for (const JobSidecar::MessageListName &l : JobSidecar::MessageLists) {
        const QJsonValue value = e.messages.value(QLatin1String(l.name));
        if (!value.isUndefined() && !fromJson(value, job.WaveMessages.*l.list))
            qCWarning(lcSidecar).noquote() << "the kept" << l.name << "message list of job" << e.reference
                                           << "is not a list of texts; the job keeps the settings' list";
    }
}

} // namespace

QString path(const QString &jobFilePath)
{
    return jobFilePath + QStringLiteral(".extra");
}

QString fingerprint(const TJobItem &item, uint8_t defaulted)
{
    Hasher h;
    h.text(defaulted & JobFile::DefaultedComment ? AnsiString() : item.Comment);
    h.lines(item.NumberList);
    h.real(defaulted & JobFile::DefaultedStartTime ? 0.0 : item.StartTime);
    h.real(defaulted & JobFile::DefaultedEndTime ? 0.0 : item.EndTime);
    h.integer(item.CallInterval);
    h.integer(item.OffHookTimeOut);
    h.real(defaulted & JobFile::DefaultedNextTime ? 0.0 : item.NextTime);
    h.integer(item.CurrentNumberIndex);
    h.integer(item.CallCount);
    h.integer(item.Status);
    h.lines(item.Log);
    h.integer(item.ExitCode);
    h.text(item.SpeechMessage);
    h.integer(item.SpecializeOpenning);
    h.integer(item.OpenningInterval);
    h.integer(item.OpenningCount);
    h.integer(item.EnableEndingNotice);
    h.text(item.EndingMailAddress);
    return h.result();
}

// An existing reference is kept, so repeated calls return the same one.
QString ensureReference(TJobItem &item)
{
    if (item.Reference.isEmpty())
        item.Reference = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return item.Reference;
}

TJobItem *findByReference(const Context &ctx, const QString &reference)
{
    // Jobs that have no reference yet would otherwise match an empty search.
    if (reference.isEmpty())
        return nullptr;
    for (const TJob *list : {&ctx.OutboxJobs, &ctx.SentJobs})
        for (TJobItem *job : *list)
            if (job->Reference == reference)
                return job;
    return nullptr;
}

namespace {

// A JSON string of `text` (UTF-8).
void appendJsonString(QByteArray &out, const QString &text)
{
    out += '"';
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += "\\u00" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    out += '"';
}

} // namespace

QByteArray serialize(const Context &ctx)
{
    // Written by hand, one job a line: a file of many jobs is written often
    // (soon after each change), and building it as a JSON document costs
    // several times what the fields themselves do.
    QByteArray out;
    const std::pair<const TJob *, const char *> lists[] = {{&ctx.OutboxJobs, "outbox"}, {&ctx.SentJobs, "sent"}};
    for (const auto &[list, folder] : lists) {
        int index = 0;
        for (TJobItem *job : *list) {
            // A job saved without a reference would get another one at each start.
            ensureReference(*job);
            QJsonObject messages;
            for (const JobSidecar::MessageListName &l : JobSidecar::MessageLists)
                if (job->WaveMessages.*l.list != ctx.Config.WaveMessages.*l.list)
                    messages.insert(QLatin1String(l.name), toJson(job->WaveMessages.*l.list));
            if (!job->Reference.isEmpty() || !job->Extra.isEmpty() || !messages.isEmpty()) {
                out += out.isEmpty() ? "{\"version\": " + QByteArray::number(Version) + ", \"jobs\": [\n" : QByteArray(",\n");
                out += "{\"folder\": \"";
                out += folder;
                out += "\", \"index\": " + QByteArray::number(index) + ", \"fingerprint\": \"";
                out += fingerprint(*job).toLatin1();
                out += '"';
                if (!job->Reference.isEmpty()) {
                    out += ", \"reference\": ";
                    appendJsonString(out, job->Reference);
                }
                if (!job->Extra.isEmpty())
                    out += ", \"extra\": " + QJsonDocument(QJsonObject::fromVariantMap(job->Extra)).toJson(QJsonDocument::Compact);
                if (!messages.isEmpty())
                    out += ", \"messages\": " + QJsonDocument(messages).toJson(QJsonDocument::Compact);
                out += '}';
            }
            ++index;
        }
    }
    if (!out.isEmpty())
        out += "\n]}\n";
    return out;
}

void write(const Context &ctx, const QString &jobFilePath)
{
    writeContent(serialize(ctx), jobFilePath);
}

void writeContent(const QByteArray &content, const QString &jobFilePath)
{
    const QString file = path(jobFilePath);
    if (content.isEmpty()) {
        if (QFile::exists(file) && !QFile::remove(file))
            qCWarning(lcSidecar).noquote() << "the outdated file" << file << "cannot be removed";
        return;
    }
    QString error;
    if (!writeFileAtomically(file, content, &error))
        qCWarning(lcSidecar).noquote() << "the references and kept data of the jobs could not be saved in" << file
                                       << "(" + error + "); the jobs themselves are saved";
}

void read(Context &ctx, const QString &jobFilePath)
{
    read(ctx, jobFilePath, JobFile::DefaultedFields());
}

void read(Context &ctx, const QString &jobFilePath, const JobFile::DefaultedFields &defaulted)
{
    const QString file = path(jobFilePath);
    QList<Entry> entries;
    QFile f(file);
    if (f.exists()) {
        QString error;
        if (!f.open(QIODevice::ReadOnly))
            error = f.errorString();
        else
            entries = parse(f.readAll(), error);
        if (!error.isEmpty())
            qCWarning(lcSidecar).noquote() << "the file" << file << "cannot be read (" + error
                    + "); the jobs get new references and the settings' message lists";
    }

    // The jobs just read, with their fingerprints.
    struct Job
    {
        TJobItem *item;
        QString folder;
        int index;
        QString fingerprint;
        bool matched = false;
    };
    QList<Job> jobs;
    const std::tuple<TJob *, QString, const std::vector<uint8_t> *> lists[] = {
        {&ctx.OutboxJobs, QStringLiteral("outbox"), &defaulted.outbox},
        {&ctx.SentJobs, QStringLiteral("sent"), &defaulted.sent}};
    for (const auto &[list, folder, left] : lists) {
        int index = 0;
        for (TJobItem *job : *list) {
            const uint8_t leftOut = size_t(index) < left->size() ? (*left)[size_t(index)] : 0;
            jobs.append({job, folder, index++, entries.isEmpty() ? QString() : fingerprint(*job, leftOut)});
        }
    }

    QSet<QString> references;
    auto give = [&](Entry &e, Job &j) {
        e.used = true;
        j.matched = true;
        // A reference is one job's: a copied entry does not give it twice.
        if (!e.reference.isEmpty() && references.contains(e.reference)) {
            Entry copy = e;
            copy.reference.clear();
            apply(copy, *j.item);
            return;
        }
        references.insert(e.reference);
        apply(e, *j.item);
    };

    if (!entries.isEmpty()) {
        // 1. Same folder, same position, same stored fields.
        QHash<QPair<QString, int>, qsizetype> byPlace;
        for (qsizetype i = 0; i < jobs.size(); ++i)
            byPlace.insert({jobs[i].folder, jobs[i].index}, i);
        for (Entry &e : entries) {
            const auto it = byPlace.constFind({e.folder, e.index});
            if (it == byPlace.cend())
                continue;
            Job &j = jobs[*it];
            if (!j.matched && j.fingerprint == e.fingerprint)
                give(e, j);
        }
        // 2. Moved: a fingerprint that exactly one remaining entry and one remaining job have.
        QHash<QString, int> entryCount, jobCount;
        QHash<QString, qsizetype> jobAt;
        for (const Entry &e : std::as_const(entries))
            if (!e.used)
                ++entryCount[e.fingerprint];
        for (qsizetype i = 0; i < jobs.size(); ++i)
            if (!jobs[i].matched) {
                ++jobCount[jobs[i].fingerprint];
                jobAt.insert(jobs[i].fingerprint, i);
            }
        for (Entry &e : entries)
            if (!e.used && entryCount.value(e.fingerprint) == 1 && jobCount.value(e.fingerprint) == 1)
                give(e, jobs[jobAt.value(e.fingerprint)]);

        QStringList dropped;
        for (const Entry &e : std::as_const(entries))
            if (!e.used)
                dropped << (e.reference.isEmpty() ? QStringLiteral("(none)") : e.reference);
        if (!dropped.isEmpty()) {
            const qsizetype shown = 20;
            QString names = dropped.mid(0, shown).join(QStringLiteral(", "));
            if (dropped.size() > shown)
                names += QStringLiteral(" and %1 more").arg(dropped.size() - shown);
            qCWarning(lcSidecar).noquote()
                << QStringLiteral("the job file was changed by another program: the kept data of %1 job(s) "
                                  "no longer matches any job and was dropped (references %2)")
                       .arg(dropped.size())
                       .arg(names);
        }
    }

    for (Job &j : jobs)
        ensureReference(*j.item);
}

} // namespace JobSidecar
