// Runs that nobody sits in front of: the activation file, activated runs,
// batch runs whose final save fails, and automation calls while a run ends.
#include "busfixture.h"
#include "context.h"
#include "jobfile.h"
#include "quorlinprocess.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QSet>
#include <QTest>

#include <csignal>

namespace {
QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

class TestUnattended : public QObject
{
    Q_OBJECT

private slots:
    void onlyRegServerRegisters()
    {
        QuorlinHome home;
        const QString first = home.path(QStringLiteral("first"));
        const QString second = home.path(QStringLiteral("second"));
        auto runOn = [&](const QString &data, const QStringList &extra) {
            auto *p = new QuorlinProcess(home.environment(), this);
            p->startHeadless(data, extra);
            return p;
        };

        // A run on a folder of its own never registers itself: a throw-away run is not what clients start later.
        QuorlinProcess *a = runOn(first, {});
        QVERIFY(a->waitRunning());
        a->terminate();
        QVERIFY(a->waitEnded());
        QVERIFY(!QFile::exists(home.activationFile()));
        QVERIFY2(a->log().contains(QStringLiteral("only REGSERVER registers")), qPrintable(a->log()));
        QuorlinProcess *regFirst = runOn(first, {QStringLiteral("REGSERVER")});
        QVERIFY(regFirst->waitEnded());
        QCOMPARE(regFirst->exitCode(), 0);
        const QString registered = readText(home.activationFile());
        QVERIFY2(registered.contains(QStringLiteral("--data-dir ") + first), qPrintable(registered));

        // A run elsewhere leaves it alone, and says so.
        QuorlinProcess *b = runOn(second, {});
        QVERIFY(b->waitRunning());
        b->terminate();
        QVERIFY(b->waitEnded());
        QCOMPARE(readText(home.activationFile()), registered);
        QVERIFY2(b->log().contains(first) && b->log().contains(QStringLiteral("REGSERVER")), qPrintable(b->log()));

        // REGSERVER moves it; UNREGSERVER removes it.
        QuorlinProcess *reg = runOn(second, {QStringLiteral("REGSERVER")});
        QVERIFY(reg->waitEnded());
        QCOMPARE(reg->exitCode(), 0);
        QVERIFY(readText(home.activationFile()).contains(QStringLiteral("--data-dir ") + second));
        QuorlinProcess *unreg = runOn(second, {QStringLiteral("UNREGSERVER")});
        QVERIFY(unreg->waitEnded());
        QCOMPARE(unreg->exitCode(), 0);
        QVERIFY(!QFile::exists(home.activationFile()));
    }

    void activatedRunEndsWhenItsClientLeaves()
    {
        // A script asks for a status and leaves, with no job waiting: a run the
        // bus started has done its work. (That a run the operator started stays
        // up is the lifetime's own test.)
        QuorlinHome home;
        PrivateBus bus;
        QVERIFY(bus.start(home.dataHome()));
        QProcessEnvironment env = home.environment(bus.address);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QuorlinProcess p(env);
        p.run(QStringList{QStringLiteral("--headless"), QStringLiteral("AUTOMATION"), QStringLiteral("--line"), QStringLiteral("sim"),
                          QStringLiteral("--data-dir"), home.dataDir()});
        QVERIFY(p.waitRunning());
        {
            QDBusConnection client = QDBusConnection::connectToBus(bus.address, QStringLiteral("leaves"));
            QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.quorlin.Quorlin"), QStringLiteral("/QuorlinReflector"),
                                                               QStringLiteral("org.quorlin.QuorlinReflector"), QStringLiteral("GetStatus"));
            call << 0;
            const QDBusMessage reply = client.call(call, QDBus::Block, 10000);
            QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("leaves"));
        QVERIFY2(p.waitEnded(30000), "an activated run whose client left never ends");
        QCOMPARE(p.exitCode(), 0);
    }

    void activatedRunWithoutALineDeviceFailsTheClient()
    {
        // Registered without --line and with no device in the settings: the
        // activated run cannot call anybody, and the client hears so at once.
        QuorlinHome home;
        // The bus starts the program with its own environment.
        qputenv("XDG_RUNTIME_DIR", home.runtimeDir().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.path(QStringLiteral("config")).toLocal8Bit());
        qputenv("QUORLIN_SPEECH", "sim");
        PrivateBus bus;
        QVERIFY(bus.start(home.dataHome()));
        QuorlinProcess reg(home.environment());
        reg.run({QStringLiteral("--data-dir"), home.dataDir(), QStringLiteral("REGSERVER")});
        QVERIFY(reg.waitEnded());
        QCOMPARE(reg.exitCode(), 0);

        const CtlResult added = runQuorlinctl(bus.address, {QStringLiteral("add"), QStringLiteral("--numbers"), QStringLiteral("sim:refuse")});
        QCOMPARE(added.exitCode, 3);
        QVERIFY(!QFile::exists(home.jobFile()));
    }

    void activatedRunThatNobodyCallsEnds()
    {
        QuorlinHome home;
        PrivateBus bus;
        QVERIFY(bus.start(home.dataHome()));
        QProcessEnvironment env = home.environment(bus.address);
        env.insert(QStringLiteral("QUORLIN_ACTIVATION_IDLE_SECONDS"), QStringLiteral("2"));
        QuorlinProcess p(env);
        p.startHeadless(home.dataDir(), {QStringLiteral("AUTOMATION")});
        QVERIFY(p.waitRunning());
        QVERIFY2(p.waitEnded(30000), "an activated run without clients never ends");
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QFile(home.jobFile()).size(), 8);
    }

    void activatedRunWhoseBusGoesEnds()
    {
        // A client has called, then the session bus ends without telling that
        // it left: nobody can call the run any more, so it saves and ends.
        QuorlinHome home;
        PrivateBus bus;
        QVERIFY(bus.start(home.dataHome()));
        QProcessEnvironment env = home.environment(bus.address);
        QuorlinProcess p(env);
        p.startHeadless(home.dataDir(), {QStringLiteral("AUTOMATION")});
        QVERIFY(p.waitRunning());
        {
            QDBusConnection client = QDBusConnection::connectToBus(bus.address, QStringLiteral("stays"));
            QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.quorlin.Quorlin"), QStringLiteral("/QuorlinReflector"),
                                                               QStringLiteral("org.quorlin.QuorlinReflector"), QStringLiteral("AddJobItem"));
            call << QStringLiteral("kept") << Now() << 60u << 30u << Now() + 1 << int(jsPause) << QStringLiteral("sim:refuse")
                 << QString() << 0u << 0 << QString();
            const QDBusMessage reply = client.call(call, QDBus::Block, 10000);
            QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
            // The client stays connected until the bus is gone.
            bus.kill();
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("stays"));
        QVERIFY2(p.waitEnded(30000), "an activated run without its bus never ends");
        QCOMPARE(p.exitCode(), 0);
        Context after;
        JobFile::Read(after.OutboxJobs, after.SentJobs, home.jobFile());
        QCOMPARE(after.OutboxJobs.Count(), 1);
        QCOMPARE(after.OutboxJobs.Items(0)->Comment.toString(), QStringLiteral("kept"));
    }

    void failedFinalSaveIsReportedOnceAndRetried()
    {
        // A batch run whose one job expires after a few seconds; by then a
        // folder has taken the job file's place, so the save fails until it is removed.
        QuorlinHome home;
        {
                Context ctx;
                TJobItem *job = ctx.OutboxJobs.NewItem();
                job->NumberList = QStringList{QStringLiteral("sim:refuse")};
                job->StartTime = Now();
                job->NextTime = Now() + 1;
                job->EndTime = Now() + 3 / SecondsPerDay;
                job->Status = jsStart;
                JobFile::Write(ctx.OutboxJobs, ctx.SentJobs, home.jobFile());
        }
        QuorlinProcess p(home.environment());
        p.startHeadless(home.dataDir(), {QStringLiteral("--exit-when-idle")});
        QVERIFY(p.waitRunning());
        QVERIFY(QFile::remove(home.jobFile()));
        QVERIFY(QDir().mkpath(home.jobFile() + QStringLiteral("/blocker")));
        QTRY_VERIFY_WITH_TIMEOUT(p.log().contains(QStringLiteral("trying again in 2 s")), 30000);
        const QString log = p.log();
        QCOMPARE(log.count(QStringLiteral("エラー:")), 1);
        QCOMPARE(p.state(), QProcess::Running);

        QVERIFY(QDir(home.jobFile()).removeRecursively());
        QVERIFY(p.waitEnded(30000));
        QCOMPARE(p.exitCode(), 0);
        Context after;
        JobFile::Read(after.OutboxJobs, after.SentJobs, home.jobFile());
        QCOMPARE(after.SentJobs.Count(), 1);
        QCOMPARE(after.SentJobs.Items(0)->ExitCode, jeTimeout);
    }

    void jobsAddedOverTheBusSurviveAKill()
    {
        // A thousand jobs from a script, then the program is killed as the OOM
        // killer or a power cut would: every job it accepted is in the file,
        // written a few times rather than once per job.
        QuorlinHome home;
        PrivateBus bus;
        QVERIFY(bus.start(home.dataHome()));
        QProcessEnvironment env = home.environment(bus.address);
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quorlin.save.debug=true"));
        QuorlinProcess p(env);
        p.startHeadless(home.dataDir());
        QVERIFY(p.waitRunning());

        const CtlResult one = runQuorlinctl(bus.address, {QStringLiteral("add"), QStringLiteral("--comment"), QStringLiteral("first"),
                                                          QStringLiteral("--numbers"), QStringLiteral("sim:refuse"),
                                                          QStringLiteral("--status"), QStringLiteral("pause")});
        QCOMPARE(one.exitCode, 0);
        QSet<QString> accepted{QStringLiteral("first")};
        {
            QDBusConnection client = QDBusConnection::connectToBus(bus.address, QStringLiteral("burst"));
            QVERIFY(client.isConnected());
            int answered = 0;
            for (int i = 0; i < 1000; ++i) {
                const QString comment = QStringLiteral("burst %1").arg(i);
                QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.quorlin.Quorlin"), QStringLiteral("/QuorlinReflector"),
                                                                   QStringLiteral("org.quorlin.QuorlinReflector"), QStringLiteral("AddJobItem"));
                call << comment << Now() << 60u << 30u << Now() + 1 << int(jsPause) << QStringLiteral("sim:refuse") << QString()
                     << 0u << 0 << QString();
                auto *watcher = new QDBusPendingCallWatcher(client.asyncCall(call), this);
                connect(watcher, &QDBusPendingCallWatcher::finished, this, [&, comment](QDBusPendingCallWatcher *w) {
                    ++answered;
                    if (!w->isError())
                        accepted.insert(comment);
                    w->deleteLater();
                });
            }
            QTRY_COMPARE_WITH_TIMEOUT(answered, 1000, 60000);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("burst"));
        QCOMPARE(accepted.size(), 1001);

        // About a second after the last change the jobs are on disk.
        QTRY_VERIFY_WITH_TIMEOUT(p.log().contains(QStringLiteral("quorlin.save: saved 1001 jobs")), 10000);
        ::kill(pid_t(p.processId()), SIGKILL);
        QVERIFY(p.waitEnded(10000));
        Context after;
        JobFile::Read(after.OutboxJobs, after.SentJobs, home.jobFile());
        QSet<QString> saved;
        for (const TJobItem *job : after.OutboxJobs)
            saved.insert(job->Comment.toString());
        const QStringList missing = (accepted - saved).values();
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u',')));
        QCOMPARE(saved.size(), accepted.size());
        const qsizetype writes = p.log().count(QStringLiteral("quorlin.save: saved"));
        qInfo() << "1,001 jobs added, written in" << writes << "saves";
        QVERIFY2(writes >= 1 && writes <= 30, qPrintable(QString::number(writes)));
    }

    void failedFinalSaveGoesBackToWork()
    {
        // A batch run whose only job expires: its final save fails, as the data
        // folder refuses every new file (for root too: no inode left). Once the
        // folder takes files again, a job added over the bus is called, and the
        // run saves and ends.
        QString why;
        if (!SmallTmpfs::privateNamespace(&why))
            QSKIP(qPrintable(QStringLiteral("no mount namespace of the test's own: %1").arg(why)));
        QuorlinHome home;
        SmallTmpfs tmpfs;
        QVERIFY(tmpfs.mount(home.dataDir(), QStringLiteral("size=1m,nr_inodes=2")));
        {
            Context ctx;
            TJobItem *job = ctx.OutboxJobs.NewItem();
            job->Comment = QStringLiteral("expires");
            job->NumberList = QStringList{QStringLiteral("sim:refuse")};
            job->NextTime = Now() + 1;
            job->EndTime = Now() + 3 / SecondsPerDay;
            job->Status = jsStart;
            JobFile::Write(ctx.OutboxJobs, ctx.SentJobs, home.jobFile());
        }
        PrivateBus bus;
        QVERIFY(bus.start(home.dataHome()));
        QProcessEnvironment env = home.environment(bus.address);
        QuorlinProcess p(env);
        p.startHeadless(home.dataDir(), {QStringLiteral("--exit-when-idle")});
        QVERIFY(p.waitRunning());
        QTRY_VERIFY_WITH_TIMEOUT(p.log().contains(QStringLiteral("the job file could not be saved; trying again")), 30000);
        QCOMPARE(p.state(), QProcess::Running);

        QVERIFY(tmpfs.remount(QStringLiteral("nr_inodes=64")));
        QDBusConnection client = QDBusConnection::connectToBus(bus.address, QStringLiteral("later"));
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.quorlin.Quorlin"), QStringLiteral("/QuorlinReflector"),
                                                           QStringLiteral("org.quorlin.QuorlinReflector"), QStringLiteral("AddJobItem"));
        call << QStringLiteral("added later") << Now() << 60u << 3u << Now() + 4 / SecondsPerDay << int(jsStart)
             << QStringLiteral("sim:refuse") << QString() << 0u << 0 << QString();
        const QDBusMessage reply = client.call(call, QDBus::Block, 10000);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QDBusConnection::disconnectFromBus(QStringLiteral("later"));

        const bool ended = p.waitEnded(60000);
        if (!ended)
            qWarning().noquote() << p.log();
        QVERIFY(ended);
        QCOMPARE(p.exitCode(), 0);
        Context after;
        JobFile::Read(after.OutboxJobs, after.SentJobs, home.jobFile());
        QCOMPARE(after.OutboxJobs.Count(), 0);
        QCOMPARE(after.SentJobs.Count(), 2);
        const TJobItem *later = after.SentJobs.Items(1);
        QCOMPARE(later->Comment.toString(), QStringLiteral("added later"));
        QVERIFY(later->CallCount >= 1);
        QVERIFY(later->Log.toStringList().join(u'\n').contains(QStringLiteral("コールを開始します")));
    }

    void callsWhileTheRunEndsAreRefusedNotLost()
    {
        // A client keeps adding jobs while the run is told to end: every job
        // whose ID it was given must be in the saved file.
        QuorlinHome home;
        PrivateBus bus;
        // A run that the bus starts meanwhile shares the lock and folders of the first.
        QVERIFY(bus.start(home.dataHome(), home.environment()));
        QProcessEnvironment env = home.environment(bus.address);
        QuorlinProcess p(env);
        p.startHeadless(home.dataDir());
        QVERIFY(p.waitRunning());

        QSet<QString> accepted;
        {
        QDBusConnection client = QDBusConnection::connectToBus(bus.address, QStringLiteral("flood"));
        QVERIFY(client.isConnected());
        int answered = 0;
        int sent = 0;
        auto send = [&] {
            const QString comment = QStringLiteral("job %1").arg(sent++);
            QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.quorlin.Quorlin"), QStringLiteral("/QuorlinReflector"),
                                                               QStringLiteral("org.quorlin.QuorlinReflector"), QStringLiteral("AddJobItem"));
            call << comment << Now() << 60u << 30u << Now() + 1 << int(jsPause) << QStringLiteral("sim:refuse") << QString() << 0u
                 << 0 << QString();
            auto *watcher = new QDBusPendingCallWatcher(client.asyncCall(call), this);
            connect(watcher, &QDBusPendingCallWatcher::finished, this, [&, comment](QDBusPendingCallWatcher *w) {
                ++answered;
                if (!w->isError())
                    accepted.insert(comment);
                w->deleteLater();
            });
        };
        for (int i = 0; i < 200; ++i)
            send();
        QTRY_VERIFY_WITH_TIMEOUT(answered > 50, 30000);
        p.terminate();
        // Keep calling until the program has gone.
        while (p.state() != QProcess::NotRunning) {
            for (int i = 0; i < 20; ++i)
                send();
            QTest::qWait(2);
        }
        QVERIFY(p.waitEnded());
        QTRY_COMPARE_WITH_TIMEOUT(answered, sent, 60000);
        }
        // Closed only now that no object refers to it any more.
        QDBusConnection::disconnectFromBus(QStringLiteral("flood"));
        QVERIFY(accepted.size() > 50);

        // Calls made once the bus name was free start a new run by activation;
        // it keeps what it accepted and saves it when its client has gone.
        QSet<QString> lost;
        auto savedJobsMissing = [&] {
            Context after;
            JobFile::Read(after.OutboxJobs, after.SentJobs, home.jobFile());
            QSet<QString> saved;
            for (const TJobItem *job : after.OutboxJobs)
                saved.insert(job->Comment.toString());
            lost = accepted - saved;
            return lost.size();
        };
        QTRY_COMPARE_WITH_TIMEOUT(savedJobsMissing(), 0, 30000);
    }
};

QTEST_GUILESS_MAIN(TestUnattended)
#include "tst_unattended.moc"
