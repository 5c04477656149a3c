// An alert group's job through its whole life, driven through the HTTP API's
// handler without a socket: restarts between its notifications, updates,
// acknowledgement and resolution.
#include "context.h"
#include "httpapi.h"
#include "jobfile.h"
#include "jobservice.h"
#include "jobsidecar.h"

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
                                {"annotations", QJsonObject{{"summary", a.summary}}}});
    const QJsonObject o{{"version", "4"},      {"status", status},
                        {"groupKey", groupKey}, {"receiver", receiver},
                        {"externalURL", "http://127.0.0.1:9/"},
                        {"groupLabels", groupLabels},
                        {"commonLabels", groupLabels},
                        {"alerts", list}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

/** One run of the program as far as the jobs go: its context, job service and HTTP API. */
struct Run
{
    Context ctx;
    JobService service{ctx};
    HttpApi api{ctx, service};

    Run() { ctx.Config.HttpToken = QString::fromLatin1(Token); }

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

QTEST_GUILESS_MAIN(TestAlertLife)
#include "tst_alertlife.moc"
