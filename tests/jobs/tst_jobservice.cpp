#include "jobfile.h"
#include "jobjournal.h"
#include "jobservice.h"
#include "language.h"

#include <QTemporaryDir>

#include "jobfile.h"
#include "textcodec.h"

#include <QTemporaryDir>

#include <QTest>

namespace {

const TDateTime FixedNow = 46157.375; // 2026-05-15 09:00 local time

JobItemParams params(const QString &comment)
{
    JobItemParams p;
    p.Comment = comment;
    p.StartTime = FixedNow;
    p.EndTime = FixedNow + 1;
    p.CallInterval = 60;
    p.OffHookTimeout = 30;
    p.Status = jsStart;
    p.NumberList = QStringLiteral("100, 200");
    return p;
}

} // namespace

Q_DECLARE_METATYPE(Language)

class TestJobService : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        setClock([] { return FixedNow; });
        m_ctx = std::make_unique<Context>();
    }
    void cleanup()
    {
        m_ctx.reset();
        setClock({});
    }

    void describeTellsHowAJobStands();
    void listByFolder();
    void findByIdReferenceAndFormerId();
    void jobWithoutCommentIsNamedByItsStart_data();
    void jobWithoutCommentIsNamedByItsStart();
    void idsNeverNameAnEarlierRunsJobs();
    void removedOnlyWhenItCannotCall();
    void sendersWordsAreKept_data();
    void sendersWordsAreKept();
    void everyChangeIsCommittedBeforeItReturns();
    void listPagesChainThroughEveryJob();
    void refusedCommitLeavesAConsistentState();

private:
    std::unique_ptr<Context> m_ctx;
};

void TestJobService::jobWithoutCommentIsNamedByItsStart_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("comment");
    QTest::newRow("English run") << Language::English << QStringLiteral("2026-05-15 09:00:00");
    QTest::newRow("Japanese run") << Language::Japanese << QStringLiteral("2026/05/15 9時00分00秒");
}

void TestJobService::jobWithoutCommentIsNamedByItsStart()
{
    // Clients send no comment of their own; the name is in the running program's language.
    QFETCH(Language, language);
    QFETCH(QString, comment);
    QVERIFY(Languages::use(language));
    JobService service(*m_ctx);
    const QString added = service.addJob(params(QString()))->Comment.toString();
    QVERIFY(service.editJob(0, params(QString())));
    const QString edited = m_ctx->OutboxJobs.Items(0)->Comment.toString();
    QVERIFY(Languages::use(Language::Japanese));
    QCOMPARE(added, comment);
    QCOMPARE(edited, comment);
}

void TestJobService::describeTellsHowAJobStands()
{
    JobService service(*m_ctx);
    TJobItem *job = service.addJob(params(QStringLiteral("当番")));
    QVERIFY(!job->Reference.isEmpty()); // given at once: a client may follow it from the start
    job->Reference = QStringLiteral("ref-1");
    job->Extra.insert(QStringLiteral("origin"), QStringLiteral("http"));
    job->CallCount = 3;
    job->Log = QStringList{QStringLiteral("一行目"), QStringLiteral("二行目")};

    QVariantMap m = service.describe(*job);
    QCOMPARE(m.value(QStringLiteral("id")).toInt(), job->ID());
    QCOMPARE(m.value(QStringLiteral("reference")).toString(), QStringLiteral("ref-1"));
    QCOMPARE(m.value(QStringLiteral("folder")).toString(), QStringLiteral("outbox"));
    QCOMPARE(m.value(QStringLiteral("comment")).toString(), QStringLiteral("当番"));
    QCOMPARE(m.value(QStringLiteral("statusName")).toString(), QStringLiteral("jsStart"));
    QCOMPARE(m.value(QStringLiteral("exitCodeName")).toString(), QStringLiteral("jeNone"));
    QCOMPARE(m.value(QStringLiteral("ended")).toBool(), false);
    QCOMPARE(m.value(QStringLiteral("callCount")).toInt(), 3);
    QCOMPARE(m.value(QStringLiteral("numbers")).toStringList(), (QStringList{QStringLiteral("100"), QStringLiteral("200")}));
    QCOMPARE(m.value(QStringLiteral("startTime")).toString(), QStringLiteral("2026-05-15T09:00:00+09:00"));
    QCOMPARE(m.value(QStringLiteral("extra")).toMap().value(QStringLiteral("origin")).toString(), QStringLiteral("http"));
    QCOMPARE(m.value(QStringLiteral("log")).toStringList(), (QStringList{QStringLiteral("一行目"), QStringLiteral("二行目")}));
    QVERIFY(!service.describe(*job, false).contains(QStringLiteral("log")));

    // Stopped by a client: ended without a result.
    QVERIFY(service.stopJob(job->ID()));
    m = service.describe(*job);
    QCOMPARE(m.value(QStringLiteral("status")).toInt(), int(jsStop));
    QCOMPARE(m.value(QStringLiteral("ended")).toBool(), true);

    // Acknowledged by the callee and moved to the sent jobs.
    job->ExitCode = jeReceiver;
    job->SetJob(&m_ctx->SentJobs);
    m = service.describe(*job);
    QCOMPARE(m.value(QStringLiteral("folder")).toString(), QStringLiteral("sent"));
    QCOMPARE(m.value(QStringLiteral("exitCode")).toInt(), int(jeReceiver));
    QCOMPARE(m.value(QStringLiteral("exitCodeName")).toString(), QStringLiteral("jeReceiver"));
}

void TestJobService::listByFolder()
{
    JobService service(*m_ctx);
    TJobItem *a = service.addJob(params(QStringLiteral("a")));
    service.addJob(params(QStringLiteral("b")));
    TJobItem *c = service.addJob(params(QStringLiteral("c")));
    c->SetJob(&m_ctx->SentJobs);
    QVERIFY(m_ctx->SendQueue.Enqueue(a));

    auto comments = [](const QVariantList &list) {
        QStringList out;
        for (const QVariant &v : list)
            out << v.toMap().value(QStringLiteral("folder")).toString() + u':' + v.toMap().value(QStringLiteral("comment")).toString();
        return out;
    };
    QCOMPARE(comments(service.list(QStringLiteral("outbox"))), (QStringList{QStringLiteral("outbox:a"), QStringLiteral("outbox:b")}));
    QCOMPARE(comments(service.list(QStringLiteral("sent"))), QStringList{QStringLiteral("sent:c")});
    QCOMPARE(comments(service.list(QStringLiteral("queue"))), QStringList{QStringLiteral("queue:a")});
    QCOMPARE(comments(service.list(QString())),
             (QStringList{QStringLiteral("outbox:a"), QStringLiteral("outbox:b"), QStringLiteral("sent:c")}));
    QVERIFY(!service.list(QString()).constFirst().toMap().contains(QStringLiteral("log")));
    QVERIFY_THROWS_EXCEPTION(QuorlinError, service.list(QStringLiteral("trash")));
}

void TestJobService::findByIdReferenceAndFormerId()
{
    JobService service(*m_ctx);
    // Jobs read from the file straight into the sent jobs: their sent IDs
    // equal outbox IDs of this run, and they are never found by those numbers.
    m_ctx->SentJobs.NewItem();
    m_ctx->SentJobs.NewItem();
    TJobItem *a = service.addJob(params(QStringLiteral("a")));
    TJobItem *b = service.addJob(params(QStringLiteral("b")));
    a->Reference = QStringLiteral("ref-a");
    b->Reference = QStringLiteral("ref-b");
    const int32_t idA = a->ID();
    const int32_t idB = b->ID();

    QCOMPARE(service.find(QString::number(idA)), a);
    QCOMPARE(service.find(QStringLiteral("ref-b")), b);
    b->SetJob(&m_ctx->SentJobs);
    QCOMPARE(m_ctx->SentJobs.Items(1)->ID(), idB);
    QCOMPARE(service.find(QString::number(idB)), b); // the outbox ID it had
    QCOMPARE(service.find(QStringLiteral("ref-b")), b);
    QCOMPARE(service.find(QString::number(idA)), a);
    QCOMPARE(service.find(QStringLiteral("999")), nullptr);
    QCOMPARE(service.find(QStringLiteral("ref-x")), nullptr);
    QCOMPARE(service.find(QString()), nullptr);
}

void TestJobService::idsNeverNameAnEarlierRunsJobs()
{
    // Two runs, each with jobs that finished: the second run's IDs answer for
    // its own jobs only, however the first run's jobs were numbered.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Quorlin.job"));
    QStringList firstRun;
    {
        Context ctx;
        JobService service(ctx);
        for (const char *comment : {"first 0", "first 1", "first 2"}) {
            TJobItem *job = service.addJob(params(QString::fromLatin1(comment)));
            job->ExitCode = jeReceiver;
            firstRun << service.describe(*job).value(QStringLiteral("reference")).toString();
            job->SetJob(&ctx.SentJobs);
        }
        JobFile::Write(ctx, file);
    }
    Context ctx;
    JobFile::Read(ctx, file);
    JobService service(ctx);
    QCOMPARE(ctx.SentJobs.Count(), 3);
    for (const QString &id : {"0", "1", "2"})
        QCOMPARE(service.find(id), nullptr);
    // The first run's jobs keep their references.
    for (const QString &reference : std::as_const(firstRun))
        QCOMPARE(service.find(reference)->Comment.toString().left(5), QStringLiteral("first"));

    TJobItem *own = service.addJob(params(QStringLiteral("second")));
    const QString id = QString::number(own->ID());
    QCOMPARE(service.find(id), own);
    own->ExitCode = jeReceiver;
    own->SetJob(&ctx.SentJobs); // finished: a script waiting on its ID reads its own result
    QCOMPARE(service.find(id), own);
    QCOMPARE(service.describe(*service.find(id)).value(QStringLiteral("comment")).toString(), QStringLiteral("second"));
    QCOMPARE(service.find(QString::number(own->ID() + 1)), nullptr);
}

void TestJobService::removedOnlyWhenItCannotCall()
{
    JobService service(*m_ctx);
    TJobItem *job = service.addJob(params(QStringLiteral("open")));
    QVERIFY(!service.removeJob(*job)); // started: it may still call
    QVERIFY(m_ctx->SendQueue.Enqueue(job));
    QVERIFY(service.stopJob(job->ID()));
    QVERIFY(!service.removeJob(*job)); // its queued copy still refers to it
    delete m_ctx->SendQueue.Items(0);
    QVERIFY(service.removeJob(*job));
    QCOMPARE(m_ctx->OutboxJobs.Count(), 0);
}

void TestJobService::sendersWordsAreKept_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("keptBeside"); // only a text the code page cannot hold is kept twice
    QTest::newRow("emoji and accents") << QStringLiteral("ディスク残量 5% 🔥 … émoji ©") << true;
    QTest::newRow("accents and a dash") << QStringLiteral("José's host – 100 °C") << true;
    QTest::newRow("code page only") << QStringLiteral("当番への連絡 ①") << false;
}

void TestJobService::sendersWordsAreKept()
{
    QFETCH(QString, text);
    QFETCH(bool, keptBeside);
    QTemporaryDir dir;
    const QString jobFile = dir.filePath(QStringLiteral("Quorlin.job"));
    {
        JobService service(*m_ctx);
        JobItemParams p = params(text);
        p.SpeechMessage = text;
        TJobItem *job = service.addJob(p);
        service.appendMessage(job->ID(), QStringLiteral("追記 ✅"));
        QCOMPARE(job->Comment.bytes(), toAnsi(text)); // the job file's form, "?" for what it cannot hold
        QCOMPARE(job->Extra.contains(QStringLiteral("senderComment")), keptBeside);
        JobFile::Write(*m_ctx, jobFile);
    }
    // As sent after a restart, wherever it is read.
    Context after;
    JobFile::Read(after, jobFile);
    JobService service(after);
    TJobItem *job = after.OutboxJobs.Items(0);
    const QVariantMap m = service.describe(*job);
    QCOMPARE(m.value(QStringLiteral("comment")).toString(), text);
    QCOMPARE(m.value(QStringLiteral("message")).toString(), text + QStringLiteral("\r\n追記 ✅"));
    QVERIFY(job->SummaryText().contains(text));

    // Once another program has changed the stored text, the stored text counts.
    job->Comment = QStringLiteral("別の件名");
    QCOMPARE(service.describe(*job).value(QStringLiteral("comment")).toString(), QStringLiteral("別の件名"));
}

// Pages of any size, chained by their cursor, list every job once, in the
// listing's order across the outbox and the sent jobs; a cursor may also be an ID.
void TestJobService::listPagesChainThroughEveryJob()
{
    JobService service(*m_ctx);
    QStringList all;
    for (int i = 0; i < 7; ++i) {
        TJobItem *job = service.addJob(params(QStringLiteral("j%1").arg(i)));
        if (i >= 4)
            job->SetJob(&m_ctx->SentJobs);
    }
    for (const QVariant &v : service.list(QString()))
        all << v.toMap().value(QStringLiteral("reference")).toString();
    QCOMPARE(all.size(), 7);
    for (const int limit : {1, 2, 3, 7, JobService::MaxPageSize}) {
        QStringList listed;
        QString after;
        int pages = 0;
        do {
            const JobService::ListPage page = service.listPage(QString(), after, limit);
            QVERIFY(page.jobs.size() <= limit);
            for (const QVariant &v : page.jobs)
                listed << v.toMap().value(QStringLiteral("reference")).toString();
            if (!page.next.isEmpty())
                QCOMPARE(page.next, listed.last());
            after = page.next;
            QVERIFY(++pages <= 7);
        } while (!after.isEmpty());
        QCOMPARE(listed, all);
        QCOMPARE(pages, (7 + limit - 1) / limit);
    }
    // By the outbox ID of the job to start after, within a folder.
    const JobService::ListPage outbox = service.listPage(QStringLiteral("outbox"), QStringLiteral("1"), 10);
    QCOMPARE(outbox.jobs.size(), 2);
    QVERIFY(outbox.next.isEmpty());

    QVERIFY_THROWS_EXCEPTION(QuorlinError, service.listPage(QString(), QString(), 0));
    QVERIFY_THROWS_EXCEPTION(QuorlinError, service.listPage(QString(), QString(), JobService::MaxPageSize + 1));
    QVERIFY_THROWS_EXCEPTION(QuorlinError, service.listPage(QString(), QStringLiteral("no-such-job"), 10));
    QVERIFY_THROWS_EXCEPTION(QuorlinError, service.listPage(QStringLiteral("trash"), QString(), 10));
}

// What the service has returned from is in the journal: a run started from it
// (no job file yet, only the journal) has the same jobs.
void TestJobService::everyChangeIsCommittedBeforeItReturns()
{
    QTemporaryDir dir;
    const QString jobFile = dir.filePath(QStringLiteral("Quorlin.job"));
    JobJournal journal(*m_ctx, jobFile);
    QVERIFY(journal.replay().warning.isEmpty());
    m_ctx->Journal = &journal;
    JobService service(*m_ctx);
    const TJobItem *kept = service.addJob(params(QStringLiteral("kept")), QStringLiteral("http"));
    TJobItem *gone = service.addJob(params(QStringLiteral("gone")));
    QVERIFY(service.editJob(kept->ID(), params(QStringLiteral("edited"))));
    service.appendMessage(kept->ID(), QStringLiteral("more"));
    QVERIFY(service.finishJob(kept->ID(), jeCaller, QStringLiteral("resolved")));
    QVERIFY(service.stopJob(gone->ID()));
    QVERIFY(service.removeJob(*gone));

    Context after;
    JobJournal replayed(after, jobFile);
    QVERIFY(replayed.replay().warning.isEmpty());
    QCOMPARE(after.OutboxJobs.Count(), 1);
    const TJobItem *job = after.OutboxJobs.Items(0);
    QCOMPARE(job->Reference, kept->Reference);
    QCOMPARE(job->Comment, QStringLiteral("edited"));
    QCOMPARE(job->SpeechMessage, QStringLiteral("\r\nmore"));
    QCOMPARE(job->Status, jsStop);
    QCOMPARE(job->ExitCode, jeCaller);
    QCOMPARE(JobService::origin(*job), QStringLiteral("http"));
    QVERIFY(job->Log.toStringList().last().endsWith(QStringLiteral("resolved")));
    m_ctx->Journal = nullptr;
}

// A journal that cannot be written: every change raises JobNotStored with the
// reason. Adding, editing, appending and removing leave the jobs as they were;
// a stop is kept (it may have cut a call) and the next full save holds it.
void TestJobService::refusedCommitLeavesAConsistentState()
{
    QTemporaryDir dir;
    JobService service(*m_ctx);
    TJobItem *job = service.addJob(params(QStringLiteral("before")));
    TJobItem *ended = service.addJob(params(QStringLiteral("ended")));
    ended->Status = jsStop;
    int started = 0;
    service.setJobStarted([&started](TJobItem *) { ++started; });
    const QString jobFile = dir.filePath(QStringLiteral("missing/Quorlin.job"));
    JobJournal journal(*m_ctx, jobFile);
    QVERIFY(!journal.replay().warning.isEmpty());
    m_ctx->Journal = &journal;
    int changes = 0;
    connect(m_ctx.get(), &Context::jobsChanged, this, [&changes] { ++changes; });

    const auto refused = [&](const std::function<void()> &change) {
        try {
            change();
        } catch (const JobNotStored &e) {
            return e.message().contains(JobJournal::path(jobFile));
        }
        return false;
    };
    QVERIFY(refused([&] { service.addJob(params(QStringLiteral("new"))); }));
    QCOMPARE(m_ctx->OutboxJobs.Count(), 2);
    QCOMPARE(started, 0); // nobody was told of a job that is not there
    QVERIFY(refused([&] { service.editJob(job->ID(), params(QStringLiteral("after"))); }));
    QCOMPARE(job->Comment, QStringLiteral("before"));
    QVERIFY(refused([&] { service.appendMessage(job->ID(), QStringLiteral("more")); }));
    QCOMPARE(job->SpeechMessage, QString());
    QVERIFY(refused([&] { service.removeJob(*ended); }));
    QCOMPARE(m_ctx->OutboxJobs.Count(), 2);

    changes = 0;
    QVERIFY(refused([&] { service.stopJob(job->ID()); }));
    QCOMPARE(job->Status, jsStop);
    QVERIFY(changes > 0); // the saver is told, so the job file holds it
    m_ctx->Journal = nullptr;
}

QTEST_GUILESS_MAIN(TestJobService)
#include "tst_jobservice.moc"
