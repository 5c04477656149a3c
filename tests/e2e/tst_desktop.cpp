// The windowed program as an operator meets it: the real quorlin executable on
// an X server of the test's own, with a tray host on the session bus, driven
// through the tray and the accessibility tree as a user (or a screen reader)
// would, calling on the simulated line.
#include "busfixture.h"
#include "context.h"
#include "desktop.h"
#include "jobfile.h"
#include "quorlinprocess.h"
#include "textcodec.h"

#include <QFile>
#include <QTest>

namespace {
const QString Number = QStringLiteral("sim:answer=0.5;keys=1@1,9@1.5,#@1.8");
const QString StoppedByCallee = QStringLiteral("連絡相手'%1'が繰り返しを停止しました").arg(Number);
} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

private slots:
    void trayWindowCallAndQuit()
    {
        QuorlinHome home;
        {
            // A stopped job that is due at once when it is started.
            Context ctx;
            TJobItem *job = ctx.OutboxJobs.NewItem();
            job->Comment = QStringLiteral("e2e");
            job->NumberList = QStringList{Number};
            job->StartTime = job->NextTime = Now() - 1.0 / 24;
            job->EndTime = Now() + 1.0 / 24;
            job->OffHookTimeOut = 20;
            job->Status = jsStop;
            JobFile::Write(ctx.OutboxJobs, ctx.SentJobs, home.jobFile());
            QFile ini(QDir(home.dataDir()).filePath(QStringLiteral("Quorlin.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(toAnsi(QStringLiteral("[Main]\r\nConfig_UseSAPI=1\r\n"
                                            "Config.WaveMessages.ReadyMessage.Text=１を押してください。#13#10\r\n"
                                            "Config.WaveMessages.MainMessage.Text=止めるには９と＃です。#13#10\r\n"
                                            "Config.WaveMessages.StoppedMessage.Text=停止しました。#13#10\r\n")));
        }

        XServer x;
        QVERIFY(x.start());
        PrivateBus bus;
        QVERIFY(bus.start(home.dataHome()));
        TrayHost tray;
        QVERIFY(tray.start(bus.address));
        AtSpi a11y;
        QVERIFY(a11y.start(bus.address, x.display));

        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("DISPLAY"), x.display);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("QUORLIN_SIM_TIMESCALE"), QStringLiteral("0.5"));
        QuorlinProcess quorlin(env);
        quorlin.run({QStringLiteral("--line"), QStringLiteral("sim"), QStringLiteral("--data-dir"), home.dataDir()});
        QVERIFY2(quorlin.waitRunning(), qPrintable(quorlin.log()));

        // The icon is in the tray, with exactly the three entries.
        QTRY_VERIFY_WITH_TIMEOUT(!tray.itemService().isEmpty(), 20000);
        const QList<TrayHost::MenuEntry> menu = tray.menu();
        QStringList labels;
        for (const TrayHost::MenuEntry &entry : menu)
            labels << entry.label;
        QCOMPARE(labels, (QStringList{QStringLiteral("表示..."), QStringLiteral("バージョン情報..."),
                                      QStringLiteral("アプリケーションの終了")}));
        QCOMPARE(menu.last().shortcut.join(u'+').toLower(), QStringLiteral("alt+x"));

        // The window stays hidden until the tray shows it.
        AtSpiNode app;
        QTRY_VERIFY_WITH_TIMEOUT(!(app = a11y.application(QStringLiteral("Quorlin"))).isNull(), 20000);
        auto findWindow = [&] { return a11y.findByName(app, QStringLiteral("Quorlin"), QStringLiteral("frame")); };
        AtSpiNode window = findWindow();
        QVERIFY(window.isNull() || !a11y.showing(window));
        QVERIFY(tray.activate());
        QTRY_VERIFY_WITH_TIMEOUT(!(window = findWindow()).isNull() && a11y.showing(window), 10000);

        // The job read from the file is the selected row; "開始" starts it,
        // the simulated callee stops it, and its log reaches the console.
        const AtSpiNode start = a11y.findByName(window, QStringLiteral("開始"), QStringLiteral("push button"));
        QVERIFY(!start.isNull());
        QVERIFY(a11y.doAction(start, QStringLiteral("press")));
        const AtSpiNode console = a11y.findByName(window, QStringLiteral("ログ"));
        QVERIFY(!console.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(a11y.text(console).contains(StoppedByCallee), 60000);

        // Quit from the tray writes the job file and ends the run.
        QVERIFY(tray.click(menu.last().id));
        QVERIFY(quorlin.waitEnded(30000));
        QCOMPARE(quorlin.exitCode(), 0);
        Context after;
        JobFile::Read(after.OutboxJobs, after.SentJobs, home.jobFile());
        QCOMPARE(after.OutboxJobs.Count() + after.SentJobs.Count(), 1);
        const TJobItem *job = after.SentJobs.Count() ? after.SentJobs.Items(0) : after.OutboxJobs.Items(0);
        QCOMPARE(job->ExitCode, jeReceiver);
        QCOMPARE(job->Status, jsStart);
        QVERIFY(job->Log.toStringList().join(u'\n').contains(StoppedByCallee));
    }
};

QTEST_GUILESS_MAIN(TestDesktop)
#include "tst_desktop.moc"
