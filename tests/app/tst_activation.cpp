// The program started by D-Bus activation from a script: registered, not
// running; quorlinctl adds a job, the bus starts the program, the job is
// called, and the run ends by itself with the job saved.
#include "busfixture.h"
#include "context.h"
#include "jobfile.h"
#include "lifetime.h"
#include "textcodec.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestActivation : public QObject
{
    Q_OBJECT

private slots:
    void scriptStartsTheProgramAndTheJobIsCalledAndSaved()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(data));
        QFile ini(QDir(data).filePath(QStringLiteral("Quorlin.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(toAnsi(QStringLiteral("[Main]\r\nConfig_UseSAPI=1\r\n"
                                        "Config.WaveMessages.ReadyMessage.Text=１を押してください。#13#10\r\n"
                                        "Config.WaveMessages.MainMessage.Text=止めるには９と＃です。#13#10\r\n"
                                        "Config.WaveMessages.StoppedMessage.Text=停止しました。#13#10\r\n")));
        ini.close();

        // Everything the bus starts inherits this environment.
        qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("QUORLIN_SPEECH", "sim");
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        const QString dataHome = dir.filePath(QStringLiteral("share"));
        qputenv("XDG_DATA_HOME", dataHome.toLocal8Bit());
        PrivateBus bus;
        QVERIFY(bus.start(dataHome));

        // Register, as an installer would; the registering run ends at once.
        const QString quorlin = qEnvironmentVariable("QUORLIN_BINARY_DIR") + QStringLiteral("/app/quorlin");
        QProcess reg;
        reg.start(quorlin, {QStringLiteral("--data-dir"), data, QStringLiteral("--line"), QStringLiteral("sim"),
                            QStringLiteral("REGSERVER")});
        QVERIFY(reg.waitForFinished(10000));
        QCOMPARE(reg.exitCode(), 0);
        QVERIFY(QFile::exists(dataHome + QStringLiteral("/dbus-1/services/org.quorlin.Quorlin.service")));

        const QString number = QStringLiteral("sim:answer=0.5;keys=1@1,9@1.4,#@1.7");
        const CtlResult added = runQuorlinctl(bus.address, {QStringLiteral("add"), QStringLiteral("--comment"),
                                                            QStringLiteral("activated"), QStringLiteral("--numbers"),
                                                            // one number as it stands, its commas its own
                                                            number, QStringLiteral("--answer-timeout"),
                                                            QStringLiteral("20")});
        QCOMPARE(added.exitCode, 0);
        QCOMPARE(added.out.trimmed(), QStringLiteral("0"));

        // The client has left; the program finishes the call, then ends and saves.
        const QString jobFile = QDir(data).filePath(QStringLiteral("Quorlin.job"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(jobFile), 60000);
        // The run has ended once its single-instance lock is free again (the
        // job file itself is saved during the run already).
        const QString lock = dir.filePath(QStringLiteral("QuorlinSemaphore"));
        QTRY_VERIFY_WITH_TIMEOUT(SingleInstance(lock).acquire() == SingleInstance::Acquired, 60000);

        Context after;
        JobFile::Read(after.OutboxJobs, after.SentJobs, jobFile);
        QCOMPARE(after.OutboxJobs.Count() + after.SentJobs.Count(), 1);
        TJob &list = after.SentJobs.Count() ? after.SentJobs : after.OutboxJobs;
        const TJobItem *job = list.Items(0);
        QCOMPARE(job->Comment, QStringLiteral("activated"));
        QCOMPARE(job->ExitCode, jeReceiver);
        QVERIFY(job->Log.toStringList().join(u'\n').contains(QStringLiteral("連絡相手'%1'が繰り返しを停止しました").arg(number)));
    }
};

QTEST_GUILESS_MAIN(TestActivation)
#include "tst_activation.moc"
