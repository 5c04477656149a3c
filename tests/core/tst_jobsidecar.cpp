/*
 * Checks that references, extra values and message lists kept in a sidecar beside the job file
 * return to the right jobs after a restart. A test fills a Context, saves it with JobFile::Write
 * and loads it into a fresh Context with JobFile::Read, which plays the part of the next program
 * start. Between the two, one test edits the job file through the overloads that take bare job
 * lists, and another damages the sidecar. The tests share only the fixed clock; each works in a
 * temporary directory of its own.
 */
#include "context.h"
#include "jobfile.h"
#include "jobsidecar.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {

// A TDateTime counts days, with the time of day as the fraction: 0.375 * 24 = 9 hours.
const TDateTime FixedNow = 46157.375; // 2026-05-15 09:00 local time

// The job goes to the end of the list. Callers use the returned pointer to set more fields or to
// move the job with SetIndex; none of them deletes it.
TJobItem *addJob(TJob &list, const QString &comment, const QString &number)
{
    TJobItem *job = list.NewItem();
    job->Comment = comment;
    job->NumberList = QStringList{number};
    return job;
}

/** Reference of each job, in file order: "outbox:comment=reference". */
QStringList references(const Context &ctx)
{
    QStringList out;
    // The outbox comes before the sent jobs, and the expected lists in the data rows rely on that
    // order.
    for (const auto &[list, name] : {std::pair{&ctx.OutboxJobs, "outbox"}, std::pair{&ctx.SentJobs, "sent"}})
        for (const TJobItem *job : *list)
            out << QStringLiteral("%1:%2=%3").arg(QLatin1String(name), job->Comment.toString(), job->Reference);
    return out;
}

} // namespace

class TestJobSidecar : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test, so times taken from the clock cannot differ
    // between a save and the later load.
    void initTestCase() { setClock([] { return FixedNow; }); }
    void cleanupTestCase() { setClock({}); }

    void restartKeepsReferencesExtraAndMessages();
    void jobFileChangedElsewhere_data();
    void jobFileChangedElsewhere();
    void unreadableSidecarIsIgnored();
};

void TestJobSidecar::restartKeepsReferencesExtraAndMessages()
{
    QTemporaryDir dir;
    const QString jobFile = dir.filePath(QStringLiteral("Quorlin.job"));
    const QString sidecar = JobSidecar::path(jobFile);
    QCOMPARE(sidecar, dir.filePath(QStringLiteral("Quorlin.job.extra")));

    Context before;
    // Job a leaves both message lists alone while b replaces both. The checks after the reload
    // depend on that contrast.
    before.Config.WaveMessages.MainMessage = QStringList{QStringLiteral("設定の本文")};
    before.Config.WaveMessages.ReadyMessage = QStringList{QStringLiteral("1を押して")};
    TJobItem *a = addJob(before.OutboxJobs, QStringLiteral("a"), QStringLiteral("100"));
    TJobItem *b = addJob(before.OutboxJobs, QStringLiteral("b"), QStringLiteral("200"));
    TJobItem *c = addJob(before.SentJobs, QStringLiteral("c"), QStringLiteral("300"));
    // Nothing kept yet: no sidecar is written.
    JobFile::Write(before, jobFile);
    QVERIFY(QFile::exists(jobFile));
    QVERIFY(!QFile::exists(sidecar));

    for (TJobItem *job : {a, b, c})
        JobSidecar::ensureReference(*job);
    QVERIFY(!a->Reference.isEmpty());
    QVERIFY(a->Reference != b->Reference);
    const QString refA = a->Reference;
    QCOMPARE(JobSidecar::ensureReference(*a), refA); // kept once given
    // These values must return unchanged, including the quotes and braces inside the second one.
    b->Extra.insert(QStringLiteral("origin"), QStringLiteral("http"));
    b->Extra.insert(QStringLiteral("alertGroupKey"), QStringLiteral("{}:{alertname=\"Down\"}"));
    b->WaveMessages.MainMessage = QStringList{QStringLiteral("ジョブの本文"), QStringLiteral("/tmp/案内.wav")};
    // An emptied list is a change too: it must come back empty and not be filled from the settings
    // again.
    b->WaveMessages.ReadyMessage.clear();
    c->ExitCode = jeReceiver;
    c->Log = QStringList{QStringLiteral("受信者が停止しました")};
    JobFile::Write(before, jobFile);
    QVERIFY(QFile::exists(sidecar));

    Context after;
    after.Config.WaveMessages = before.Config.WaveMessages;
    // Only ReadyMessage differs from the settings at the time of the save. Job a must show this
    // new text, which proves that its list comes from the current settings and not from a stored
    // copy.
    after.Config.WaveMessages.ReadyMessage = QStringList{QStringLiteral("1を押してください")};
    JobFile::Read(after, jobFile);
    QCOMPARE(references(after), references(before));
    const TJobItem *b2 = after.OutboxJobs.Items(1);
    QCOMPARE(b2->Extra, b->Extra);
    QCOMPARE(b2->WaveMessages.MainMessage, b->WaveMessages.MainMessage);
    // A list the job had as the settings had it follows the settings; one it changed is its own.
    QCOMPARE(after.OutboxJobs.Items(0)->WaveMessages.ReadyMessage, after.Config.WaveMessages.ReadyMessage);
    QCOMPARE(b2->WaveMessages.ReadyMessage, QStringList());
    QCOMPARE(after.OutboxJobs.Items(0)->WaveMessages.MainMessage, after.Config.WaveMessages.MainMessage);
    QCOMPARE(JobSidecar::findByReference(after, c->Reference), after.SentJobs.Items(0));
    // An unknown reference gives a null pointer, so a caller has to test the result.
    QCOMPARE(JobSidecar::findByReference(after, QStringLiteral("no such")), nullptr);

    // The second start keeps them as well, and a save without anything to keep removes the sidecar.
    Context third;
    JobFile::Read(third, jobFile);
    QCOMPARE(references(third), references(before));
    third.OutboxJobs.Clear();
    third.SentJobs.Clear();
    JobFile::Write(third, jobFile);
    QVERIFY(!QFile::exists(sidecar));
}

void TestJobSidecar::jobFileChangedElsewhere_data()
{
    // What another program does to the job file between two runs; then which
    // job must carry which reference ("new" for a job that must get a new one),
    // and how many kept entries must be dropped.
    QTest::addColumn<std::function<void(TJob &outbox, TJob &sent)>>("change");
    // One entry per job in the format of references(), outbox first. The letters are the
    // references given before the change.
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("dropped");

    using Change = std::function<void(TJob &, TJob &)>;
    const QStringList unchanged{QStringLiteral("outbox:a=A"), QStringLiteral("outbox:b=B"),
                                QStringLiteral("outbox:c=C"), QStringLiteral("sent:d=D")};
    QTest::newRow("nothing") << Change([](TJob &, TJob &) {}) << unchanged << 0;
    // The comment is among the fields that identify a job. Once it differs, B fits no job any more
    // and counts as dropped.
    QTest::newRow("a job edited") << Change([](TJob &o, TJob &) { o.Items(1)->Comment = QStringLiteral("b2"); })
                                  << QStringList{QStringLiteral("outbox:a=A"), QStringLiteral("outbox:b2=new"),
                                                 QStringLiteral("outbox:c=C"), QStringLiteral("sent:d=D")}
                                  << 1;
    // The log identifies a job as well: one added line is enough to part c from its reference.
    QTest::newRow("a job's log grew") << Change([](TJob &o, TJob &) { o.Items(2)->Log.append(QStringLiteral("x")); })
                                      << QStringList{QStringLiteral("outbox:a=A"), QStringLiteral("outbox:b=B"),
                                                     QStringLiteral("outbox:c=new"), QStringLiteral("sent:d=D")}
                                      << 1;
    // b and c move from places 1 and 2 to 0 and 1 but keep their references, so a changed place
    // alone does not break a match. Only A is dropped.
    QTest::newRow("first job deleted") << Change([](TJob &o, TJob &) { o.Delete(0); })
                                       << QStringList{QStringLiteral("outbox:b=B"), QStringLiteral("outbox:c=C"),
                                                      QStringLiteral("sent:d=D")}
                                       << 1;
    // From a, b, c the first call makes c, a, b and the second, moving the last job to place 1,
    // makes c, b, a.
    QTest::newRow("order reversed") << Change([](TJob &o, TJob &) { o.Items(2)->SetIndex(0); o.Items(2)->SetIndex(1); })
                                    << QStringList{QStringLiteral("outbox:c=C"), QStringLiteral("outbox:b=B"),
                                                   QStringLiteral("outbox:a=A"), QStringLiteral("sent:d=D")}
                                    << 0;
    // The match reaches across the two lists: a lands behind d in the sent jobs and still keeps A.
    QTest::newRow("moved to the sent jobs") << Change([](TJob &o, TJob &s) { o.Items(0)->SetJob(&s); })
                                            << QStringList{QStringLiteral("outbox:b=B"), QStringLiteral("outbox:c=C"),
                                                           QStringLiteral("sent:d=D"), QStringLiteral("sent:a=A")}
                                            << 0;
    // Another job with other fields in the place of b: it is not b.
    QTest::newRow("a job replaced in place") << Change([](TJob &o, TJob &) {
        // Deleting b leaves a, c. The new job is added at the end and moved to place 1, where b
        // was, with the same comment but number 999 instead of 200.
        o.Delete(1);
        addJob(o, QStringLiteral("b"), QStringLiteral("999"))->SetIndex(1);
    }) << QStringList{QStringLiteral("outbox:a=A"), QStringLiteral("outbox:b=new"), QStringLiteral("outbox:c=C"),
                      QStringLiteral("sent:d=D")}
       << 1;
    // A copy of b added by another program: b keeps its data at its place.
    QTest::newRow("a job copied") << Change([](TJob &o, TJob &) {
        // The copy ends up at place 3 and b stays at place 1. The place decides between two equal
        // jobs, and nothing is dropped because B still finds its owner.
        TJobItem *copy = o.NewItem();
        copy->CopyFrom(*o.Items(1));
    }) << QStringList{QStringLiteral("outbox:a=A"), QStringLiteral("outbox:b=B"), QStringLiteral("outbox:c=C"),
                      QStringLiteral("outbox:b=new"), QStringLiteral("sent:d=D")}
       << 0;
    // Two jobs with b's stored fields and neither at b's place: no one can
    // tell which is b, so neither gets its data.
    QTest::newRow("a job copied, both moved") << Change([](TJob &o, TJob &) {
        // The copy moves from place 3 to 2, giving a, b, b, c; the job put in front then shifts
        // them to front, a, b, b, c. The equal jobs are now at 2 and 3, while place 1, where b was
        // saved, holds a.
        TJobItem *copy = o.NewItem();
        copy->CopyFrom(*o.Items(1));
        copy->SetIndex(2);
        addJob(o, QStringLiteral("front"), QStringLiteral("1"))->SetIndex(0);
    }) << QStringList{QStringLiteral("outbox:front=new"), QStringLiteral("outbox:a=A"), QStringLiteral("outbox:b=new"),
                      QStringLiteral("outbox:b=new"), QStringLiteral("outbox:c=C"), QStringLiteral("sent:d=D")}
       << 1;
}

void TestJobSidecar::jobFileChangedElsewhere()
{
    QFETCH(std::function<void(TJob &, TJob &)>, change);
    QFETCH(QStringList, expected);
    QFETCH(int, dropped);

    QTemporaryDir dir;
    const QString jobFile = dir.filePath(QStringLiteral("Quorlin.job"));
    {
        Context before;
        // The numbers follow the letters: a gets 100, b 200 and c 300. The references are single
        // capitals so that they can be told from generated ones below.
        for (const QString &name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
            addJob(before.OutboxJobs, name, QString::number(100 * (name.at(0).unicode() - u'a' + 1)))->Reference = name.toUpper();
        addJob(before.SentJobs, QStringLiteral("d"), QStringLiteral("400"))->Reference = QStringLiteral("D");
        JobFile::Write(before, jobFile);
    }
    {
        // Another program edits the job file alone.
        TJob outbox, sent;
        // These overloads know only the two lists, so the sidecar stays as the first save left it
        // and can disagree with the job file.
        JobFile::Read(outbox, sent, jobFile);
        change(outbox, sent);
        JobFile::Write(outbox, sent, jobFile);
    }
    // Qt Test fails a test whose announced message does not appear, so this checks the number of
    // dropped entries. It has to be set up before the read that warns. Rows with 0 announce
    // nothing.
    if (dropped > 0)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^the job file was changed by another program: the kept "
                                                               "data of %1 job\\(s\\) no longer matches")
                                                    .arg(dropped)));
    Context after;
    JobFile::Read(after, jobFile);
    QStringList got = references(after);
    // Uniqueness is tested on the real references, before new ones are all replaced by the same
    // word. Otherwise two jobs sharing one new reference would go unnoticed, as in the row with
    // three new ones.
    QSet<QString> seen;
    for (QString &line : got) {
        const QString reference = line.section(u'=', 1);
        QVERIFY2(!reference.isEmpty(), qPrintable(line));
        QVERIFY2(!seen.contains(reference), qPrintable(line));
        seen.insert(reference);
        if (reference.size() > 1) // a new reference, not one of the letters
            line = line.section(u'=', 0, 0) + QStringLiteral("=new");
    }
    QCOMPARE(got, expected);
}

void TestJobSidecar::unreadableSidecarIsIgnored()
{
    QTemporaryDir dir;
    const QString jobFile = dir.filePath(QStringLiteral("Quorlin.job"));
    Context before;
    // The reference gives the save something to keep, so a sidecar exists before it is
    // overwritten.
    addJob(before.OutboxJobs, QStringLiteral("a"), QStringLiteral("100"))->Reference = QStringLiteral("A");
    JobFile::Write(before, jobFile);
    QFile side(JobSidecar::path(jobFile));
    QVERIFY(side.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The JSON breaks off inside the jobs array, as after an incomplete write.
    side.write("{\"version\": 1, \"jobs\": [");
    side.close();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be read .*the jobs get new references")));
    Context after;
    JobFile::Read(after, jobFile);
    // A broken sidecar must not cost any jobs: the job file still loads, and the job gets a fresh
    // reference in place of the lost A.
    QCOMPARE(after.OutboxJobs.Count(), 1);
    QVERIFY(!after.OutboxJobs.Items(0)->Reference.isEmpty());
    QVERIFY(after.OutboxJobs.Items(0)->Reference != QStringLiteral("A"));
}

QTEST_GUILESS_MAIN(TestJobSidecar)
#include "tst_jobsidecar.moc"
