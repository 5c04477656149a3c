// A batch of calls run by the program itself: job file and settings in, the
// program run headless on the simulated line until idle, job file out.
#include "context.h"
#include "jobfile.h"
#include "quorlinprocess.h"
#include "textcodec.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

// The log text without its time stamp ("date time text").
QStringList texts(const TJobItem *job)
{
    QStringList out;
    // section() drops the first two fields and keeps later blanks: "date time First Status
    // Message" becomes "First Status Message". Each log line gives one entry, so positions in the
    // result are positions in the log.
    for (const QString &line : job->Log.toStringList())
        out << line.section(u' ', 2);
    return out;
}

TJobItem *byComment(const TJob &list, const QString &comment)
{
    // The first match wins and is the list's own item, not a copy. Without a match the result is
    // null, which is why the tests check the pointer before they use it.
    for (TJobItem *item : list)
        if (item->Comment == comment)
            return item;
    return nullptr;
}

// Runs the program headless on the simulated line in `home` until its jobs are done.
void runUntilIdle(QProcess &p, const QuorlinHome &home, const QMap<QString, QString> &extraEnv = {})
{
    QProcessEnvironment env = home.environment();
    for (auto it = extraEnv.cbegin(); it != extraEnv.cend(); ++it)
        env.insert(it.key(), it.value());
    p.setProcessEnvironment(env);
    p.start(QuorlinProcess::program(), {QStringLiteral("--headless"), QStringLiteral("--line"), QStringLiteral("sim"),
                                        QStringLiteral("--exit-when-idle"), QStringLiteral("--data-dir"), home.dataDir()});
}

} // namespace

class TestHeadlessRun : public QObject
{
    Q_OBJECT

private slots:
    void batchOfCallsEndsAsTheCalleesDid()
    {
        QuorlinHome home;
        const QDir dir(home.dataDir());
        const QByteArray ini = toAnsi(QStringLiteral(
            "[Main]\r\n"
            "Config_UseSAPI=1\r\n"
            "Config.WaveMessages.ReadyMessage.Text=電話です。１を押してください。#13#10\r\n"
            "Config.WaveMessages.MainMessage.Text=メインメッセージです。#13#10\r\n"
            "Config.WaveMessages.StoppedMessage.Text=停止しました。#13#10\r\n"
            "Config_TimeoverMessage=時間切れです。\r\n"
            "Config_OnHookMessage=終わります。\r\n"));
        QFile iniFile(dir.filePath(QStringLiteral("Quorlin.ini")));
        QVERIFY(iniFile.open(QIODevice::WriteOnly));
        iniFile.write(ini);
        iniFile.close();

        const QString stop = QStringLiteral("sim:answer=0.5;keys=1@1,9@1.3,#@1.5");
        const QString hangup = QStringLiteral("sim:answer=0.5;keys=1@1;hangup=1.5");
        const QString refuse = QStringLiteral("sim:refuse");
        {
            Context ctx;
            const TDateTime now = Now();
            auto add = [&](const QString &comment, const QStringList &numbers, double endSeconds) {
                TJobItem *job = ctx.OutboxJobs.NewItem();
                job->Comment = comment;
                job->NumberList = numbers;
                job->StartTime = job->NextTime = now - 60 / SecondsPerDay;
                job->EndTime = now + endSeconds / SecondsPerDay;
                job->OffHookTimeOut = 3;
                job->Status = jsStart;
            };
            add(QStringLiteral("stop"), {stop}, 3600);
            add(QStringLiteral("hangup"), {hangup}, 14);
            add(QStringLiteral("second"), {refuse, stop}, 3600);
            JobFile::Write(ctx.OutboxJobs, ctx.SentJobs, dir.filePath(QStringLiteral("Quorlin.job")));
        }

        QProcess p;
        runUntilIdle(p, home);
        QVERIFY(p.waitForFinished(90000));
        QCOMPARE(p.exitCode(), 0);

        Context after;
        JobFile::Read(after.OutboxJobs, after.SentJobs, dir.filePath(QStringLiteral("Quorlin.job")));
        QCOMPARE(after.OutboxJobs.Count(), 0);
        QCOMPARE(after.SentJobs.Count(), 3);

        // Stopped by the callee: the whole dialogue, in order, and the result on the job.
        const TJobItem *stopped = byComment(after.SentJobs, QStringLiteral("stop"));
        QVERIFY(stopped);
        QCOMPARE(stopped->ExitCode, jeReceiver);
        QCOMPARE(stopped->CallCount, 1);
        const QStringList s = texts(stopped);
        const QStringList expectedInOrder = {
            QStringLiteral("送信キューに追加しました"),
            QStringLiteral("コールを開始します"),
            QStringLiteral("==== %1 ====").arg(stop),
            QStringLiteral("[%1]にダイヤルしています。").arg(stop),
            QStringLiteral("First Status Message"),
            QStringLiteral("Last Status Message"),
            QStringLiteral("'電話です。１を押してください。'を再生しています"),
            QStringLiteral("'1'が押されました"),
            QStringLiteral("'メインメッセージです。'を再生しています"),
            QStringLiteral("'9'が押されました"),
            QStringLiteral("'#'が押されました"),
            QStringLiteral("'停止しました。'を再生しています"),
            QStringLiteral("連絡相手'%1'が繰り返しを停止しました").arg(stop),
            QStringLiteral("コールが終了しました"),
        };
        qsizetype at = 0;
        for (const QString &want : expectedInOrder) {
            const qsizetype found = s.indexOf(want, at);
            QVERIFY2(found >= 0, qPrintable(QStringLiteral("missing or out of order: %1\n%2").arg(want, s.join(u'\n'))));
            at = found + 1;
        }
        QCOMPARE(s.last(), QStringLiteral("コールが終了しました"));

        // The callee hung up during the main message: the call ends there, nothing
        // more is played to a dead line, the number counts as answered but not
        // stopped, and the job ends when its end time passes.
        const TJobItem *hung = byComment(after.SentJobs, QStringLiteral("hangup"));
        QVERIFY(hung);
        QCOMPARE(hung->ExitCode, jeTimeout);
        const QStringList h = texts(hung);
        QVERIFY(!h.contains(QStringLiteral("'終わります。'を再生しています")));
        QVERIFY(h.contains(QStringLiteral("'%1'は応答しましたが、9と#で停止されませんでした").arg(hangup)));
        QCOMPARE(h.last(), QStringLiteral("終了時刻を超過した為、送信済みアイテムに移動しました"));

        // Not contacted on the first number, stopped on the second.
        const TJobItem *second = byComment(after.SentJobs, QStringLiteral("second"));
        QVERIFY(second);
        QCOMPARE(second->ExitCode, jeReceiver);
        const QStringList c = texts(second);
        const qsizetype notContacted = c.indexOf(QStringLiteral("'%1'と連絡がとれませんでした").arg(refuse));
        const qsizetype stoppedAt = c.indexOf(QStringLiteral("連絡相手'%1'が繰り返しを停止しました").arg(stop));
        QVERIFY(notContacted >= 0);
        QVERIFY(stoppedAt > notContacted);
        QVERIFY(c.contains(QStringLiteral("TAPI failed")));
    }

    void jobFileIsSavedDuringACall()
    {
        // A call starts, and with it a change of the job; the save that
        // follows runs while the call goes on (on the save thread), and the
        // end of the call is saved too.
        QuorlinHome home;
        const QDir dir(home.dataDir());
        QFile iniFile(dir.filePath(QStringLiteral("Quorlin.ini")));
        QVERIFY(iniFile.open(QIODevice::WriteOnly));
        iniFile.write(toAnsi(QStringLiteral("[Main]\r\nConfig_UseSAPI=1\r\n"
                                            "Config.WaveMessages.ReadyMessage.Text=電話です。#13#10\r\n"
                                            "Config.WaveMessages.MainMessage.Text=メインメッセージです。#13#10\r\n")));
        iniFile.close();
        {
            Context ctx;
            TJobItem *job = ctx.OutboxJobs.NewItem();
            job->Comment = QStringLiteral("long call");
            // The callee listens for some seconds, well past the save's delay,
            // then hangs up; the job ends a little later.
            job->NumberList = {QStringLiteral("sim:answer=0.5;keys=1@1;hangup=4")};
            job->StartTime = job->NextTime = Now() - 60 / SecondsPerDay;
            job->EndTime = Now() + 10 / SecondsPerDay;
            job->OffHookTimeOut = 3;
            job->Status = jsStart;
            JobFile::Write(ctx.OutboxJobs, ctx.SentJobs, dir.filePath(QStringLiteral("Quorlin.job")));
        }
        QProcess p;
        runUntilIdle(p, home, {{QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quorlin.save.debug=true")}});
        QVERIFY(p.waitForFinished(90000));
        QCOMPARE(p.exitCode(), 0);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        const qsizetype started = err.indexOf(QStringLiteral("コールを開始します"));
        const qsizetype ended = err.indexOf(QStringLiteral("コールが終了しました"));
        QVERIFY2(started >= 0 && ended > started, qPrintable(err));
        const QString duringCall = err.mid(started, ended - started);
        QVERIFY2(duringCall.contains(QStringLiteral("quorlin.save: saved")), qPrintable(err));
        QVERIFY2(err.indexOf(QStringLiteral("quorlin.save: saved"), ended) > ended, qPrintable(err));
    }

    void firstRunSpeaks_data()
    {
        QTest::addColumn<QByteArray>("locale");
        // A flag of its own is needed because an empty settings file and no settings file are
        // different cases with different results, while `iniText` is empty in both.
        QTest::addColumn<bool>("settingsFile");
        QTest::addColumn<QByteArray>("iniText");
        QTest::addColumn<QString>("ownMessage");
        QTest::addColumn<QString>("language"); // of the first settings' texts; empty: nothing is played

        QTest::newRow("no settings file, Japanese locale")
            << QByteArray("ja_JP.UTF-8") << false << QByteArray() << QStringLiteral("サーバーが停止しました。") << QStringLiteral("ja");
        QTest::newRow("no settings file, English locale")
            << QByteArray("en_US.UTF-8") << false << QByteArray() << QStringLiteral("The server has stopped.") << QStringLiteral("en");
        // The C locale names no language; English is expected then.
        QTest::newRow("no settings file, C locale")
            << QByteArray("C.UTF-8") << false << QByteArray() << QStringLiteral("The server has stopped.") << QStringLiteral("en");
        // A settings file of the user's keeps its values, empty ones too.
        QTest::newRow("empty settings file")
            << QByteArray("ja_JP.UTF-8") << true << QByteArray() << QStringLiteral("サーバーが停止しました。") << QString();
        QTest::newRow("speech on, empty message lists")
            << QByteArray("ja_JP.UTF-8") << true
            << QByteArray("[Main]\r\nConfig_UseSAPI=1\r\nConfig.WaveMessages.ReadyMessage.Text=\r\n")
            << QStringLiteral("サーバーが停止しました。") << QString();
    }

    void firstRunSpeaks()
    {
        QFETCH(QByteArray, locale);
        QFETCH(bool, settingsFile);
        QFETCH(QByteArray, iniText);
        QFETCH(QString, ownMessage);
        QFETCH(QString, language);

        QuorlinHome home;
        const QDir dir(home.dataDir());
        const QString iniPath = dir.filePath(QStringLiteral("Quorlin.ini"));
        if (settingsFile) {
            QFile ini(iniPath);
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(iniText);
        }
        const QString number = QStringLiteral("sim:answer=0.5;keys=1@2,9@7,#@7.5");
        {
            Context ctx;
            TJobItem *job = ctx.OutboxJobs.NewItem();
            job->Comment = QStringLiteral("first");
            job->NumberList = {number};
            job->SpeechMessage = ownMessage;
            job->StartTime = job->NextTime = Now() - 60 / SecondsPerDay;
            job->EndTime = Now() + 12 / SecondsPerDay; // how long a silent call's job lasts
            job->OffHookTimeOut = 5;
            job->Status = jsStart;
            JobFile::Write(ctx.OutboxJobs, ctx.SentJobs, dir.filePath(QStringLiteral("Quorlin.job")));
        }

        QProcess p;
        runUntilIdle(p, home, {{QStringLiteral("LANG"), QString::fromLatin1(locale)},
                              {QStringLiteral("LC_ALL"), QString::fromLatin1(locale)},
                              {QStringLiteral("QUORLIN_SIM_TIMESCALE"), QStringLiteral("0.1")}});
        QVERIFY(p.waitForFinished(90000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(p.exitCode() == 0, qPrintable(err));

        Context after;
        JobFile::Read(after.OutboxJobs, after.SentJobs, dir.filePath(QStringLiteral("Quorlin.job")));
        QCOMPARE(after.SentJobs.Count(), 1);
        const TJobItem *job = after.SentJobs.Items(0);
        // What the callee heard, in order, with the keys it pressed between (the
        // time stamps before the texts follow the locale).
        static const QRegularExpression playing(QStringLiteral("(?|'(.*)'を再生しています|Playing '(.*)')$"));
        static const QRegularExpression key(QStringLiteral("(?|'(.)'が押されました|'(.)' was pressed)$"));
        QStringList heard;
        for (const QString &line : job->Log.toStringList()) {
            if (const QRegularExpressionMatch m = playing.match(line); m.hasMatch())
                heard << m.captured(1);
            else if (const QRegularExpressionMatch k = key.match(line); k.hasMatch())
                heard << QStringLiteral("<%1>").arg(k.captured(1));
        }
        const QString log = job->Log.toStringList().join(u'\n');
        // The call was made and answered in every case.
        QVERIFY2(heard.contains(QStringLiteral("<1>")), qPrintable(log));

        if (language.isEmpty()) {
            QVERIFY2(!heard.join(u' ').contains(u'\''), qPrintable(log));
            for (const QString &h : heard)
                QVERIFY2(h.startsWith(u'<'), qPrintable(log));
            QVERIFY(job->ExitCode != jeReceiver);
            return;
        }

        // The ready message asks for 1, in the locale's language; then the job's own
        // message, how to stop the calls, and after 9 and # the stopped message.
        QCOMPARE(job->ExitCode, jeReceiver);
        const qsizetype one = heard.indexOf(QStringLiteral("<1>"));
        const qsizetype hash = heard.indexOf(QStringLiteral("<#>"));
        QVERIFY2(one == 1 && hash > one, qPrintable(log));
        const QString ready = heard.first();
        static const QRegularExpression kana(QStringLiteral("[\\x{3040}-\\x{30ff}]"));
        static const QRegularExpression onlyAscii(QStringLiteral("^[\\x{20}-\\x{7e}]+$"));
        QVERIFY2(language == u"ja" ? kana.match(ready).hasMatch() : onlyAscii.match(ready).hasMatch(), qPrintable(ready));
        QCOMPARE(heard.at(one + 1), ownMessage);
        QVERIFY2(one + 2 < hash && !heard.at(one + 2).startsWith(u'<'), qPrintable(log)); // how to stop
        QVERIFY2(hash + 1 < heard.size() && !heard.at(hash + 1).startsWith(u'<'), qPrintable(log)); // stopped
        QVERIFY2(err.contains(QStringLiteral("no settings file yet: speech on with the voice Simulated phone voice")), qPrintable(err));
    }

    void endDuringACallIsWrittenInTheLogs()
    {
        // The run is ended while the first job is being called and the second
        // waits: what each job's log says is saved with it.
        QuorlinHome home;
        const QDir dir(home.dataDir());
        QFile iniFile(dir.filePath(QStringLiteral("Quorlin.ini")));
        QVERIFY(iniFile.open(QIODevice::WriteOnly));
        iniFile.write(toAnsi(QStringLiteral("[Main]\r\nConfig_UseSAPI=1\r\n"
                                            "Config.WaveMessages.ReadyMessage.Text=電話です。#13#10\r\n")));
        iniFile.close();
        const QString silent = QStringLiteral("sim:answer=0.5");
        {
            Context ctx;
            for (const QString &comment : {QStringLiteral("called"), QStringLiteral("waiting")}) {
                TJobItem *job = ctx.OutboxJobs.NewItem();
                job->Comment = comment;
                job->NumberList = {silent};
                job->StartTime = job->NextTime = Now() - 60 / SecondsPerDay;
                job->EndTime = Now() + 3600 / SecondsPerDay;
                job->OffHookTimeOut = 600;
                job->Status = jsStart;
            }
            JobFile::Write(ctx.OutboxJobs, ctx.SentJobs, dir.filePath(QStringLiteral("Quorlin.job")));
        }

        QProcess p;
        runUntilIdle(p, home);
        QString err;
        QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(p.readAllStandardError())).contains(QStringLiteral("'電話です。'を再生しています")),
                                 60000);
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);

        Context after;
        JobFile::Read(after.OutboxJobs, after.SentJobs, dir.filePath(QStringLiteral("Quorlin.job")));
        const TJobItem *called = byComment(after.OutboxJobs, QStringLiteral("called"));
        const TJobItem *waiting = byComment(after.OutboxJobs, QStringLiteral("waiting"));
        QVERIFY(called && waiting);
        // The cut-off call keeps its own lines, in order, and says how it ended.
        const QStringList c = texts(called);
        const qsizetype dialled = c.indexOf(QStringLiteral("[%1]にダイヤルしています。").arg(silent));
        const qsizetype played = c.indexOf(QStringLiteral("'電話です。'を再生しています"));
        QVERIFY2(dialled > c.indexOf(QStringLiteral("コールを開始します")) && played > dialled, qPrintable(c.join(u'\n')));
        QCOMPARE(c.last(), QStringLiteral("プログラムの終了により、通話を切断しました"));
        // The waiting one was never called, and its log says so.
        const QStringList w = texts(waiting);
        QVERIFY2(!w.contains(QStringLiteral("コールを開始します")), qPrintable(w.join(u'\n')));
        QCOMPARE(w.last(), QStringLiteral("プログラムの終了により、コールしませんでした"));
        QCOMPARE(called->ExitCode, jeNone);
        QCOMPARE(waiting->CallCount, 0);
    }
};

// Runs the tests with a QCoreApplication, so the test itself needs no display. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHeadlessRun)
#include "tst_headlessrun.moc"
