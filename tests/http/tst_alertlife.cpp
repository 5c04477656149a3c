// An alert group's job through its whole life, driven through the HTTP API's
// handler without a socket: restarts between its notifications, updates,
// acknowledgement and resolution.
#include "alertsilencer.h"
#include "httpapi.h"
#include "jobfile.h"
#include "jobservice.h"
#include "jobsidecar.h"
#include "scheduler.h"
#include "simfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

const QByteArray Token = "alert-life-token";
const TDateTime FirstNow = 46157.375; // 2026-05-15 09:00 local time
const QString TextAlertResolved = QStringLiteral("アラートが解決されました");

/** Alert groups by their key, each with its label set. */
using Groups = QList<QPair<QString, QJsonObject>>;

/** One alert of a notification: its labels and summary. */
struct TestAlert
{
    QJsonObject labels;
    QString summary;
    QString status = QStringLiteral("firing");
};

QByteArray notification(const QString &status, const QString &groupKey, const QJsonObject &groupLabels,
                        const QList<TestAlert> &alerts, const QString &receiver = QString())
{
    QJsonArray list;
    for (const TestAlert &a : alerts)
        list.append(QJsonObject{{"status", status == u"resolved" ? status : a.status},
                                {"labels", a.labels},
                                {"annotations", QJsonObject{{"summary", a.summary}}},
                                {"startsAt", "2026-05-15T00:00:00Z"}});
    const QJsonObject o{{"version", "4"},      {"status", status},
                        {"groupKey", groupKey}, {"receiver", receiver},
                        {"externalURL", "http://127.0.0.1:9/"},
                        {"groupLabels", groupLabels},
                        {"commonLabels", groupLabels},
                        {"alerts", list}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

/** An alert of the group DiskFull on `host`, said as "`host` full". */
TestAlert disk(const QString &host)
{
    return {QJsonObject{{"alertname", "DiskFull"}, {"instance", host}}, host + QStringLiteral(" full")};
}
const QJsonObject DiskLabels{{"alertname", "DiskFull"}};
const QString DiskKey = QStringLiteral("{}:{alertname=\"DiskFull\"}");

QByteArray diskFiring(const QStringList &hosts)
{
    QList<TestAlert> alerts;
    for (const QString &h : hosts)
        alerts << disk(h);
    return notification(QStringLiteral("firing"), DiskKey, DiskLabels, alerts);
}

/** One run of the program as far as the jobs go: its context, job service and HTTP API. */
struct Run
{
    Context ctx;
    JobService service{ctx};
    HttpApi api{ctx, service};

    Run() { ctx.Config.HttpToken = QString::fromLatin1(Token); }

    QJsonObject get(const QString &path)
    {
        HttpRequest r;
        r.method = "GET";
        r.path = path;
        r.authorization = "Bearer " + Token;
        return QJsonDocument::fromJson(api.handle(r).body).object();
    }

    QJsonObject post(const QString &path, const QByteArray &body, int expectedStatus, const QString &query = {})
    {
        HttpRequest r;
        r.method = "POST";
        r.path = path;
        r.query = QUrlQuery(query);
        r.authorization = "Bearer " + Token;
        r.contentType = "application/json";
        r.body = body;
        const HttpReply reply = api.handle(r);
        const QJsonObject o = QJsonDocument::fromJson(reply.body).object();
        if (reply.status != expectedStatus)
            qWarning().noquote() << path << "answered" << reply.status << reply.body;
        return reply.status == expectedStatus ? o : QJsonObject{{"unexpectedStatus", reply.status}};
    }
    QJsonObject alert(const QByteArray &body, int expectedStatus = 200)
    {
        return post(QStringLiteral("/api/v1/alerts/prometheus"), body, expectedStatus,
                    QStringLiteral("numbers=0311112222"));
    }
    TJobItem *byReference(const QString &reference) { return JobSidecar::findByReference(ctx, reference); }
};

} // namespace

class TestAlertLife : public QObject
{
    Q_OBJECT
private slots:
    void init() { setClock([] { return FirstNow; }); }
    void cleanup() { setClock({}); }

    void linksSurviveRestarts_data();
    void linksSurviveRestarts();
    void acknowledgementIsKept_data();
    void acknowledgementIsKept();
    void updateDuringACallIsSpokenNext();
    void pagesAreRetriedAndQueuedAsPages();
    void eachNumberAsItStands_data();
    void eachNumberAsItStands();
};

void TestAlertLife::linksSurviveRestarts_data()
{
    // Each row: the groups (key → label set, empty for none; two alike give
    // jobs alike to the last field) and ordinary jobs posted without a
    // comment, which must keep their reference and origin.
    QTest::addColumn<Groups>("groups");
    QTest::addColumn<int>("plainJobs");

    const QJsonObject none;
    const QJsonObject team{{"team", "blue"}};
    QTest::newRow("group without labels") << Groups{{"{}:{}", none}} << 0;
    QTest::newRow("two groups without labels") << Groups{{"{}/a:{}", none}, {"{}/b:{}", none}} << 0;
    QTest::newRow("two groups with one comment") << Groups{{"{}/a:{team=blue}", team}, {"{}/b:{team=blue}", team}} << 0;
    QTest::newRow("empty comments among others")
        << Groups{{"{}/a:{}", none}, {"{}:{team=blue}", team}, {"{}/b:{}", none}} << 2;
    QTest::newRow("posted jobs only") << Groups{} << 3;
}

void TestAlertLife::linksSurviveRestarts()
{
    QFETCH(Groups, groups);
    QFETCH(int, plainJobs);
    QTemporaryDir dir;
    const QString jobFile = dir.filePath(QStringLiteral("Quorlin.job"));

    // The reference of each group's job, and of each plain job.
    QStringList groupJobs, plain;
    {
        Run run;
        for (const auto &[key, labels] : groups) {
            const QJsonObject o = run.alert(notification("firing", key, labels, {{labels, "disk full"}}), 201);
            QVERIFY2(o.value("created").toBool(), qPrintable(key));
            groupJobs << o.value("reference").toString();
        }
        for (int i = 0; i < plainJobs; ++i) {
            const QJsonObject o = run.post(QStringLiteral("/api/v1/jobs"), R"({"numbers":["0311112222"]})", 201);
            plain << o.value("reference").toString();
        }
        JobFile::Write(run.ctx, jobFile);
    }

    // Three restarts, each at another moment: a comment that the file leaves
    // out comes back as the moment of the read, different each time.
    for (int restart = 1; restart <= 3; ++restart) {
        setClock([restart] { return FirstNow + restart / 24.0; });
        Run run;
        JobFile::Read(run.ctx, jobFile);
        QCOMPARE(run.ctx.OutboxJobs.Count(), groups.size() + plainJobs);
        for (const QString &reference : std::as_const(plain)) {
            TJobItem *job = run.byReference(reference);
            QVERIFY2(job, qPrintable(QStringLiteral("restart %1: plain job %2 lost").arg(restart).arg(reference)));
            QCOMPARE(JobService::origin(*job), QStringLiteral("http"));
        }
        for (qsizetype i = 0; i < groups.size(); ++i) {
            TJobItem *job = run.byReference(groupJobs.at(i));
            QVERIFY2(job, qPrintable(QStringLiteral("restart %1: job of %2 lost").arg(restart).arg(groups.at(i).first)));
            QCOMPARE(AlertLink::groupKeyOf(*job), groups.at(i).first);
            QCOMPARE(JobService::origin(*job), QStringLiteral("http"));
        }
        JobFile::Write(run.ctx, jobFile);
    }

    // After the last restart: a repeat finds each group's own job, and a
    // resolve ends that job and no other.
    Run run;
    JobFile::Read(run.ctx, jobFile);
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const auto &[key, labels] = groups.at(i);
        TJobItem *job = run.byReference(groupJobs.at(i));
        QVERIFY(job);
        const QJsonObject repeat = run.alert(notification("firing", key, labels, {{labels, "disk full"}}));
        QCOMPARE(repeat.value("created").toBool(true), false);
        QCOMPARE(repeat.value("id").toInt(), job->ID());

        const QJsonObject resolved = run.alert(notification("resolved", key, labels, {{labels, "disk full"}}));
        QCOMPARE(resolved.value("stopped").toArray(), QJsonArray{job->ID()});
        QCOMPARE(job->ExitCode, jeCaller);
        QCOMPARE(job->Status, jsStop);
        QVERIFY(job->Log.toStringList().last().endsWith(TextAlertResolved));
        // The other groups' jobs still call.
        for (qsizetype j = i + 1; j < groups.size(); ++j)
            QVERIFY(JobService::isOpen(*run.byReference(groupJobs.at(j))));
    }
    QCOMPARE(run.ctx.OutboxJobs.Count(), groups.size() + plainJobs);
}

void TestAlertLife::acknowledgementIsKept_data()
{
    QTest::addColumn<bool>("silences");
    QTest::newRow("silences off") << false;
    QTest::newRow("silences on") << true;
}

void TestAlertLife::acknowledgementIsKept()
{
    QFETCH(bool, silences);
    Run run;
    run.ctx.Config.HttpSilence = silences;
    AlertSilencer silencer(run.ctx);
    // The callee's 9 # as the call engine reports it.
    const auto acknowledge = [&](TJobItem *job) {
        job->ExitCode = jeReceiver;
        job->Status = jsStop;
        silencer.jobFinished(job, jeReceiver, QStringLiteral("0311112222"));
    };
    const auto outboxOpen = [&] {
        int n = 0;
        for (const TJobItem *job : run.ctx.OutboxJobs)
            n += JobService::isOpen(*job);
        return n;
    };

    QJsonObject a = run.alert(diskFiring({"db1", "db2"}), 201);
    TJobItem *first = run.byReference(a.value("reference").toString());
    QVERIFY(first);
    acknowledge(first);
    QVERIFY(!JobService::isOpen(*first));

    // Repeats of the acknowledged alerts, all or fewer of them, call nobody.
    for (const QStringList &hosts : {QStringList{"db1", "db2"}, QStringList{"db2"}, QStringList{"db1", "db2"}}) {
        a = run.alert(diskFiring(hosts));
        QCOMPARE(a.value("id").toInt(), first->ID());
        QCOMPARE(a.value("acknowledged").toBool(), true);
        QCOMPARE(run.ctx.OutboxJobs.Count(), 1);
        QCOMPARE(outboxOpen(), 0);
    }

    // An alert that joins pages again, said first.
    a = run.alert(diskFiring({"db1", "db3", "db2"}), 201);
    TJobItem *second = run.byReference(a.value("reference").toString());
    QVERIFY(second && second != first);
    QVERIFY(JobService::isOpen(*second));
    QCOMPARE(second->SpeechMessage.toString(), QStringLiteral("db3 full\r\ndb1 full\r\ndb2 full"));
    QCOMPARE(run.get("/api/v1/jobs/" + second->Reference).value("message").toString(), second->SpeechMessage.toString());
    QVERIFY(first->Log.toStringList().last().contains(QStringLiteral("ジョブ%1").arg(second->ID())));
    // Its repeats go to it.
    QCOMPARE(run.alert(diskFiring({"db1", "db3", "db2"})).value("id").toInt(), second->ID());
    QCOMPARE(outboxOpen(), 1);

    // Acknowledged too: resolved closes it, acknowledged as it is, and the
    // job it took over from keeps its own result.
    acknowledge(second);
    a = run.alert(notification("resolved", DiskKey, DiskLabels, {disk("db1"), disk("db3"), disk("db2")}));
    QCOMPARE(a.value("stopped").toArray(), QJsonArray{second->ID()});
    QCOMPARE(second->ExitCode, jeCaller);
    QVERIFY(second->Log.toStringList().last().endsWith(TextAlertResolved));
    QCOMPARE(first->ExitCode, jeReceiver);

    // The group firing again after its resolution is a new page.
    a = run.alert(diskFiring({"db1"}), 201);
    QVERIFY(a.value("created").toBool());
}

void TestAlertLife::updateDuringACallIsSpokenNext()
{
    CallRig rig;
    JobService service(rig.ctx);
    Scheduler scheduler(rig.ctx, rig.engine);
    HttpApi api(rig.ctx, service);
    AlertSilencer silencer(rig.ctx);
    QObject::connect(&rig.engine, &CallEngine::jobFinished, &silencer, &AlertSilencer::jobFinished);
    rig.ctx.Config.HttpToken = QString::fromLatin1(Token);
    rig.ctx.Config.UseSAPI = true;
    const QString filler = QStringLiteral("この電話は監視システムからの自動呼び出しです。").repeated(6);
    rig.ctx.Config.WaveMessages.ReadyMessage = {QStringLiteral("1を押してください")};
    rig.ctx.Config.WaveMessages.MainMessage = {QStringLiteral("$0"), filler};
    rig.ctx.Config.WaveMessages.StoppedMessage = {QStringLiteral("停止しました")};
    service.setJobStarted([&](TJobItem *) { scheduler.dueNow(); });
    scheduler.start();

    const auto post = [&](const QByteArray &body) {
        HttpRequest r;
        r.method = "POST";
        r.path = QStringLiteral("/api/v1/alerts/prometheus");
        // One number as it stands: the script's commas are its own.
        // The keys come late enough that a loaded machine still updates the job during its call.
        r.query = QUrlQuery(QStringLiteral("numbers=sim:answer=1;keys=1@1,9@22,%23@22.5"));
        r.authorization = "Bearer " + Token;
        r.body = body;
        return api.handle(r);
    };
    HttpReply reply = post(diskFiring({"db1", "db2"}));
    QCOMPARE(reply.status, 201);
    const QString first = QStringLiteral("db1 full\r\ndb2 full");
    // The joining alert's words as sent, which the job file's code page cannot hold.
    const QString updated = QStringLiteral("db2 full\r\nディスク残量 5% 🔥 … émoji ©");

    // Once the first message has been said, while the filler plays (the call
    // runs inside the event loop): db3 joins and db1 resolves.
    QList<TestAlert> now{disk("db1"), disk("db2"), disk("db3")};
    now[0].status = QStringLiteral("resolved");
    now[2].summary = QStringLiteral("ディスク残量 5% 🔥 … émoji ©");
    int updateStatus = 0;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (rig.speech.spoken().contains(first)) {
            watch.stop();
            updateStatus = post(notification("firing", DiskKey, DiskLabels, now)).status;
        }
    });
    watch.start();
    QTRY_COMPARE_WITH_TIMEOUT(updateStatus, 200, 10000);
    QVERIFY2(rig.ctx.OutboxJobs.Count() == 1, "the call ended before the update came");
    TJobItem *job = rig.ctx.OutboxJobs.Items(0);
    QCOMPARE(job->SpeechText(), updated);
    QTRY_VERIFY_WITH_TIMEOUT(rig.speech.spoken().contains(updated), 10000);
    // The message in progress was not cut, and the new one came next.
    const QStringList spoken = rig.speech.spoken();
    QCOMPARE(spoken.indexOf(updated), spoken.indexOf(first) + 2);
    QCOMPARE(spoken.at(spoken.indexOf(first) + 1), filler);

    // Acknowledged with 9 #: the repeat calls nobody.
    QTRY_COMPARE_WITH_TIMEOUT(job->ExitCode, jeReceiver, 10000);
    QTRY_VERIFY(rig.ctx.SendQueue.Count() == 0);
    reply = post(notification("firing", DiskKey, DiskLabels, now));
    QCOMPARE(reply.status, 200);
    QVERIFY(QJsonDocument::fromJson(reply.body).object().value("acknowledged").toBool());
    scheduler.JobTimerTimer();
    QCOMPARE(rig.ctx.SendQueue.Count(), 0);
    rig.ctx.RequestTerminate();
}

void TestAlertLife::pagesAreRetriedAndQueuedAsPages()
{
    CallRig rig;
    JobService service(rig.ctx);
    Scheduler scheduler(rig.ctx, rig.engine);
    HttpApi api(rig.ctx, service);
    rig.ctx.Config.HttpToken = QString::fromLatin1(Token);
    rig.ctx.Config.CallInterval = 3600;
    rig.ctx.Config.HttpAlertRetryMinutes = 3;
    const auto alertJob = [&](const QString &key) {
        HttpRequest r;
        r.method = "POST";
        r.path = QStringLiteral("/api/v1/alerts/prometheus");
        r.query = QUrlQuery(QStringLiteral("numbers=0311112222"));
        r.authorization = "Bearer " + Token;
        r.body = notification("firing", key, DiskLabels, {disk(key)});
        const int id = QJsonDocument::fromJson(api.handle(r).body).object().value("id").toInt(-1);
        return rig.ctx.OutboxJobs.FindByID(id);
    };
    const auto plainJob = [&](const QString &comment) {
        JobItemParams p = service.creationDefaults(Now());
        p.Comment = comment;
        p.NumberList = QStringLiteral("0311112222");
        return service.addJob(p);
    };
    const auto queue = [&] {
        QStringList out;
        for (const TJobItem *copy : rig.ctx.SendQueue)
            out << copy->Comment.toString();
        return out;
    };

    // An unacknowledged page calls again after its own interval.
    TJobItem *page1 = alertJob(QStringLiteral("p1"));
    QVERIFY(page1);
    QCOMPARE(page1->CallInterval, 3 * 60);
    TJobItem *plain1 = plainJob(QStringLiteral("o1"));
    QCOMPARE(plain1->CallInterval, 3600);

    // Pages go ahead of the ordinary calls waiting, never ahead of the call in progress.
    scheduler.AddToQueue(plain1);
    scheduler.AddToQueue(plainJob(QStringLiteral("o2")));
    scheduler.AddToQueue(page1);
    QCOMPARE(queue(), (QStringList{"alertname=DiskFull", "o1", "o2"}));
    rig.ctx.SendQueue.Delete(0);
    rig.ctx.CurrentItem = rig.ctx.SendQueue.Items(0); // o1 is being called
    TJobItem *page2 = alertJob(QStringLiteral("p2"));
    page2->Comment = QStringLiteral("p2");
    TJobItem *page3 = alertJob(QStringLiteral("p3"));
    page3->Comment = QStringLiteral("p3");
    scheduler.AddToQueue(page2);
    scheduler.AddToQueue(page3);
    QCOMPARE(queue(), (QStringList{"o1", "p2", "p3", "o2"}));
    rig.ctx.CurrentItem = nullptr;
}

void TestAlertLife::eachNumberAsItStands_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("numbers");

    const QString script = QStringLiteral("sim:answer=1;keys=1@1,9@2,#@2.5");
    const QString alerts = QStringLiteral("/api/v1/alerts/prometheus");
    const QString jobs = QStringLiteral("/api/v1/jobs");
    QTest::newRow("query, repeated") << alerts << "numbers=sim:answer=1;keys=1@1,9@2,%23@2.5&numbers=03%201111"
                                     << diskFiring({"db1"}) << QStringList{script, "03 1111"};
    QTest::newRow("JSON list") << jobs << QString()
                               << QByteArray(R"({"numbers":["sim:answer=1;keys=1@1,9@2,#@2.5","03 1111"]})")
                               << QStringList{script, "03 1111"};
    // A JSON text stays a comma text.
    QTest::newRow("JSON comma text") << jobs << QString() << QByteArray(R"({"numbers":"0311, 0322"})")
                                     << QStringList{"0311", "0322"};
}

void TestAlertLife::eachNumberAsItStands()
{
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, numbers);
    Run run;
    const QJsonObject o = run.post(path, body, 201, query);
    QCOMPARE(run.ctx.OutboxJobs.FindByID(o.value("id").toInt(-1))->NumberList.toStringList(), numbers);
}

QTEST_MAIN(TestAlertLife)
#include "tst_alertlife.moc"
