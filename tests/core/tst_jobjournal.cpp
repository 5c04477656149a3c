#include "context.h"
#include "jobfile.h"
#include "jobjournal.h"
#include "jobsaver.h"
#include "jobsidecar.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const TDateTime FixedNow = 46157.375; // 2026-05-15 09:00 local time

TJobItem *addJob(TJob &list, const QString &comment, const QString &number)
{
    TJobItem *job = list.NewItem();
    job->Comment = comment;
    job->NumberList = QStringList{number};
    job->Status = jsStart;
    return job;
}

/**
 * All a job is, in folder order: the job file's record bytes, then the
 * reference, extra data and message lists of each job.
 */
QByteArray state(Context &ctx)
{
    QByteArray out = JobFile::Serialize(ctx.OutboxJobs, ctx.SentJobs);
    for (const TJob *list : {&ctx.OutboxJobs, &ctx.SentJobs}) {
        out += "|";
        for (const TJobItem *job : *list) {
            out += job->Reference.toUtf8() + ' ';
            for (auto it = job->Extra.cbegin(); it != job->Extra.cend(); ++it)
                out += it.key().toUtf8() + '=' + it.value().toString().toUtf8() + ' ';
            out += job->WaveMessages.MainMessage.join(u'/').toUtf8() + ' ';
            out += job->WaveMessages.ReadyMessage.join(u'/').toUtf8() + ';';
        }
    }
    return out;
}

/** What a restart sees: the job file, then the journal on top of it. */
struct Restart
{
    Context ctx;
    JobJournal journal;
    JobJournal::ReplayResult result;
    explicit Restart(const QString &jobFile, const TJobProp &config = TJobProp::ConfigDefaults())
        : journal(ctx, jobFile)
    {
        ctx.Config = config; // the settings of the run before
        JobFile::Read(ctx, jobFile);
        result = journal.replay();
    }
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

class TestJobJournal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setClock([] { return FixedNow; }); }
    void cleanupTestCase() { setClock({}); }

    void replayRestoresCommittedChanges();
    void damagedRecordIsNeverApplied_data();
    void damagedRecordIsNeverApplied();
    void saveEmptiesJournal();
    void recordsAfterSnapshotSurviveSave();
    void crashBetweenSaveAndDrop();
    void groupCommitSharesOneWrite();
    void unwritableJournalFailsCommit();
    void backgroundSaveWritesOffTheLoop();
};

// The job file is saved, then jobs are added, edited, moved and removed with
// commits only (a kill before the next save): a restart has them all exactly.
void TestJobJournal::replayRestoresCommittedChanges()
{
    QTemporaryDir dir;
    const QString jobFile = dir.filePath(QStringLiteral("Quorlin.job"));
    Context ctx;
    ctx.Config.WaveMessages.MainMessage = QStringList{QStringLiteral("設定の本文")};
    TJobItem *kept = addJob(ctx.OutboxJobs, QStringLiteral("kept"), QStringLiteral("100"));
    TJobItem *edited = addJob(ctx.OutboxJobs, QStringLiteral("edited"), QStringLiteral("200"));
    TJobItem *gone = addJob(ctx.OutboxJobs, QStringLiteral("gone"), QStringLiteral("300"));
    TJobItem *moved = addJob(ctx.OutboxJobs, QStringLiteral("moved"), QStringLiteral("400"));
    JobFile::Write(ctx, jobFile);
    const QByteArray saved = readAll(jobFile);
    Q_UNUSED(kept);

    JobJournal journal(ctx, jobFile);
    QVERIFY(journal.replay().warning.isEmpty());
    QString error;
    TJobItem *added = addJob(ctx.OutboxJobs, QStringLiteral("新しい"), QStringLiteral("sip:500@127.0.0.1"));
    added->Extra.insert(QStringLiteral("origin"), QStringLiteral("http"));
    added->WaveMessages.MainMessage = QStringList{QStringLiteral("ジョブの本文")};
    added->WaveMessages.ReadyMessage.clear();
    QVERIFY2(journal.commit({added}, &error), qPrintable(error));
    QVERIFY(!added->Reference.isEmpty()); // given by the commit
    edited->Comment = QStringLiteral("edited twice");
    edited->Log = QStringList{QStringLiteral("2026/05/15 09:00:00 発信")};
    QVERIFY(journal.commit({edited}, &error));
    edited->CallCount = 3;
    moved->SetJob(&ctx.SentJobs);
    moved->ExitCode = jeReceiver;
    const QString goneRef = gone->Reference;
    delete gone;
    QVERIFY(journal.commit({edited, moved}, &error, {goneRef}));
    added->SetIndex(0);
    QVERIFY(journal.commit({added}, &error));
    QCOMPARE(readAll(jobFile), saved); // only the journal changed

    Restart restart(jobFile, ctx.Config);
    QVERIFY2(restart.result.warning.isEmpty(), qPrintable(restart.result.warning));
    QCOMPARE(restart.result.applied, 6);
    QCOMPARE(state(restart.ctx), state(ctx));
}

void TestJobJournal::damagedRecordIsNeverApplied_data()
{
    QTest::addColumn<int>("damage"); // 0: cut in the header, 1: cut in the payload, 2: a payload byte changed, 3: garbage
    QTest::addColumn<int>("applied");
    QTest::newRow("torn header") << 0 << 1;
    QTest::newRow("torn payload") << 1 << 1;
    QTest::newRow("checksum mismatch") << 2 << 1;
    QTest::newRow("no record") << 3 << 2;
}

// A torn or damaged record (a kill during its write, a bad sector) is said and
// not applied, nor anything after it; the records before it are, and the
// journal goes on from there.
void TestJobJournal::damagedRecordIsNeverApplied()
{
    QFETCH(int, damage);
    QFETCH(int, applied);
    QTemporaryDir dir;
    const QString jobFile = dir.filePath(QStringLiteral("Quorlin.job"));
    const QString path = JobJournal::path(jobFile);
    Context ctx;
    TJobItem *a = addJob(ctx.OutboxJobs, QStringLiteral("a"), QStringLiteral("100"));
    TJobItem *b = addJob(ctx.OutboxJobs, QStringLiteral("b"), QStringLiteral("200"));
    TJobItem *c = addJob(ctx.OutboxJobs, QStringLiteral("c"), QStringLiteral("300"));
    JobJournal journal(ctx, jobFile);
    journal.replay();
    QString error;
    QVERIFY(journal.commit({a}, &error));
    QVERIFY(journal.commit({b}, &error));
    const qint64 firstTwo = journal.size();
    QVERIFY(journal.commit({c}, &error));
    QByteArray bytes = readAll(path);
    // The record of b begins where a's ends; a and b have records of one size.
    const qint64 recordSize = firstTwo / 2;
    switch (damage) {
    case 0: bytes.truncate(recordSize + 7); break;
    case 1: bytes.truncate(recordSize + recordSize - 5); break;
    case 2: bytes[recordSize + recordSize / 2] = char(bytes[recordSize + recordSize / 2] ^ 0x20); break;
    case 3: bytes.insert(2 * recordSize, QByteArray("xxxxxxxxxxxxxxxx")); break;
    }
    writeAll(path, bytes);

    Restart restart(jobFile);
    QCOMPARE(restart.result.applied, applied);
    QVERIFY(!restart.result.warning.isEmpty());
    QVERIFY(restart.result.warning.contains(path));
    QCOMPARE(readAll(path + QStringLiteral(".damaged")), bytes); // kept for the operator
    QStringList comments;
    for (const TJobItem *job : restart.ctx.OutboxJobs)
        comments << job->Comment.toString();
    QCOMPARE(comments, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}.mid(0, applied)));

    // What is committed next follows the last good record and is replayed.
    TJobItem *d = addJob(restart.ctx.OutboxJobs, QStringLiteral("d"), QStringLiteral("400"));
    QVERIFY2(restart.journal.commit({d}, &error), qPrintable(error));
    Restart again(jobFile);
    QVERIFY2(again.result.warning.isEmpty(), qPrintable(again.result.warning));
    QCOMPARE(again.result.applied, applied + 1);
    QCOMPARE(again.ctx.OutboxJobs.Items(applied)->Comment.toString(), QStringLiteral("d"));
}

// A save holds every change committed before it: the journal is empty after
// it, and a restart reads the same jobs from the job file alone.
void TestJobJournal::saveEmptiesJournal()
{
    QTemporaryDir dir;
    const QString jobFile = dir.filePath(QStringLiteral("Quorlin.job"));
    Context ctx;
    JobSaver saver(ctx, jobFile);
    saver.noteRead();
    QVERIFY(saver.openJournal().isEmpty());
    QString error;
    TJobItem *a = addJob(ctx.OutboxJobs, QStringLiteral("a"), QStringLiteral("100"));
    QVERIFY(saver.journal()->commit({a}, &error));
    QVERIFY(saver.journal()->size() > 0);
    QVERIFY(saver.save(JobSaver::Report::Never));
    QCOMPARE(saver.journal()->size(), 0);
    QCOMPARE(QFile(JobJournal::path(jobFile)).size(), 0);
    Restart restart(jobFile);
    QCOMPARE(restart.result.applied, 0);
    QCOMPARE(state(restart.ctx), state(ctx));
}

// Records committed after a save took its snapshot stay in the journal.
void TestJobJournal::recordsAfterSnapshotSurviveSave()
{
    QTemporaryDir dir;
    const QString jobFile = dir.filePath(QStringLiteral("Quorlin.job"));
    Context ctx;
    JobJournal journal(ctx, jobFile);
    journal.replay();
    QString error;
    TJobItem *a = addJob(ctx.OutboxJobs, QStringLiteral("a"), QStringLiteral("100"));
    QVERIFY(journal.commit({a}, &error));
    const quint64 snapshot = journal.lastSequence();
    JobFile::Write(ctx, jobFile); // the save of a's state
    TJobItem *b = addJob(ctx.OutboxJobs, QStringLiteral("b"), QStringLiteral("200"));
    QVERIFY(journal.commit({b}, &error));
    const qint64 before = journal.size();
    QVERIFY(journal.dropThrough(snapshot, &error));
    QVERIFY(journal.size() > 0 && journal.size() < before);
    QVERIFY(!QFile::exists(JobJournal::path(jobFile) + QStringLiteral(".new")));
    // Appends go on to the new file.
    b->Comment = QStringLiteral("b2");
    QVERIFY(journal.commit({b}, &error));

    Restart restart(jobFile);
    QVERIFY(restart.result.warning.isEmpty());
    QCOMPARE(restart.result.applied, 2);
    QCOMPARE(state(restart.ctx), state(ctx));
}

// A kill after the job file is written and before the journal is emptied
// replays records the file holds: the jobs come out the same, none twice.
void TestJobJournal::crashBetweenSaveAndDrop()
{
    QTemporaryDir dir;
    const QString jobFile = dir.filePath(QStringLiteral("Quorlin.job"));
    Context ctx;
    JobJournal journal(ctx, jobFile);
    journal.replay();
    QString error;
    TJobItem *a = addJob(ctx.OutboxJobs, QStringLiteral("a"), QStringLiteral("100"));
    TJobItem *b = addJob(ctx.OutboxJobs, QStringLiteral("b"), QStringLiteral("200"));
    QVERIFY(journal.commit({a, b}, &error));
    b->SetJob(&ctx.SentJobs);
    QVERIFY(journal.commit({b}, &error));
    JobFile::Write(ctx, jobFile);

    Restart restart(jobFile);
    QCOMPARE(restart.result.applied, 3);
    QCOMPARE(restart.ctx.OutboxJobs.Count(), 1);
    QCOMPARE(restart.ctx.SentJobs.Count(), 1);
    QCOMPARE(state(restart.ctx), state(ctx));
}

// Commits that wait together go out in one write: all of them are durable
// and each caller hears of its own.
void TestJobJournal::groupCommitSharesOneWrite()
{
    QTemporaryDir dir;
    const QString jobFile = dir.filePath(QStringLiteral("Quorlin.job"));
    Context ctx;
    JobJournal journal(ctx, jobFile);
    journal.replay();
    int done = 0;
    for (int i = 0; i < 200; ++i) {
        TJobItem *job = addJob(ctx.OutboxJobs, QStringLiteral("j%1").arg(i), QString::number(i));
        journal.commitLater({job}, {}, [&done](bool ok, const QString &) { done += ok ? 1 : 1000; });
    }
    QTRY_COMPARE(done, 200);
    Restart restart(jobFile);
    QCOMPARE(restart.result.applied, 200);
    QCOMPARE(state(restart.ctx), state(ctx));
}

// A journal that cannot be written is a failed commit with the reason, never a success.
void TestJobJournal::unwritableJournalFailsCommit()
{
    QTemporaryDir dir;
    const QString jobFile = dir.filePath(QStringLiteral("missing/Quorlin.job"));
    Context ctx;
    JobJournal journal(ctx, jobFile);
    const JobJournal::ReplayResult result = journal.replay();
    QVERIFY(result.warning.contains(JobJournal::path(jobFile)));
    TJobItem *a = addJob(ctx.OutboxJobs, QStringLiteral("a"), QStringLiteral("100"));
    QString error;
    QVERIFY(!journal.commit({a}, &error));
    QVERIFY(error.contains(JobJournal::path(jobFile)));

    // Once the folder takes the file, the next commit opens it and succeeds.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("missing")));
    QVERIFY2(journal.commit({a}, &error), qPrintable(error));
    Restart restart(jobFile);
    QCOMPARE(restart.result.applied, 1);
}

// The background save writes on a worker thread; changes made while it is
// written are saved by the next one, and the journal is emptied of what the
// saves hold.
void TestJobJournal::backgroundSaveWritesOffTheLoop()
{
    QTemporaryDir dir;
    const QString jobFile = dir.filePath(QStringLiteral("Quorlin.job"));
    Context ctx;
    JobSaver saver(ctx, jobFile);
    saver.setDelayMs(0);
    saver.noteRead();
    saver.openJournal();
    QString error;
    for (int i = 0; i < 2000; ++i)
        addJob(ctx.OutboxJobs, QStringLiteral("job %1").arg(i), QString::number(i));
    TJobItem *last = addJob(ctx.OutboxJobs, QStringLiteral("last"), QStringLiteral("1"));
    QVERIFY(saver.journal()->commit({last}, &error));
    ctx.JobsChanged();
    saver.saveInBackground();
    QVERIFY(saver.saving());
    // The loop runs while the file is written: a change now waits for the next save.
    last->Comment = QStringLiteral("changed during the save");
    QVERIFY(saver.journal()->commit({last}, &error));
    ctx.JobsChanged();
    QTRY_VERIFY(!saver.saving() && !saver.dirty());
    QTRY_COMPARE(saver.journal()->size(), 0);
    Context restart;
    JobFile::Read(restart, jobFile);
    QCOMPARE(state(restart), state(ctx));
}

QTEST_GUILESS_MAIN(TestJobJournal)
#include "tst_jobjournal.moc"
