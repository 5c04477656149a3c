// The program itself on the SIP line, as a user starts it: what it prints on
// standard error, and the answer time a real callee gets.
#include "context.h"
#include "jobfile.h"
#include "quorlinprocess.h"
#include "siptestkit.h"

#include <QDir>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>


namespace {

// Each line of standard error names its logging category, so that the SIP
// stack's own messages can be told from the program's.
const QString MessagePattern = QStringLiteral("[%{category}|%{type}] %{message}");
const QString StackCategory = QStringLiteral("[quorlin.sip.stack|");

/** Runs the program headless (or with its window, offscreen) on the SIP line until it is idle; returns its standard error. */
QString runProgram(const QuorlinHome &home, const QStringList &extraArgs, const QStringList &extraEnv, int *exitCode,
                   bool headless = true)
{
    QProcess p;
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), MessagePattern);
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    for (const QString &e : extraEnv)
        env.insert(e.section(u'=', 0, 0), e.section(u'=', 1));
    p.setProcessEnvironment(env);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.start(builtTool(QStringLiteral("app/quorlin")),
            (headless ? QStringList{QStringLiteral("--headless")} : QStringList{})
                + QStringList{QStringLiteral("--line"), QStringLiteral("sip"), QStringLiteral("--exit-when-idle"),
                              QStringLiteral("--data-dir"), home.dataDir()}
                + extraArgs);
    // The event loop runs meanwhile: the test callee is a child of this process.
    QDeadlineTimer deadline(90000);
    while (p.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(50);
    *exitCode = p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
    }
    return QString::fromLocal8Bit(p.readAllStandardError());
}

/** Writes a job file with one started job, due now, that calls `number` once an hour until `endSeconds` from now. */
void writeJob(const QString &dataDir, const QString &number, int endSeconds, int answerTimeout,
              const QString &ownMessage = QString())
{
    Context ctx;
    const TDateTime now = Now();
    TJobItem *job = ctx.OutboxJobs.NewItem();
    job->NumberList = {number};
    job->SpeechMessage = ownMessage;
    job->StartTime = job->NextTime = now - 60 / SecondsPerDay;
    job->EndTime = now + endSeconds / SecondsPerDay;
    job->CallInterval = 3600;
    job->OffHookTimeOut = answerTimeout;
    job->Status = jsStart;
    JobFile::Write(ctx.OutboxJobs, ctx.SentJobs, QDir(dataDir).filePath(QStringLiteral("Quorlin.job")));
}

QStringList linesFrom(const QString &text, const QString &marker)
{
    QStringList out;
    for (const QString &line : text.split(u'\n'))
        if (line.contains(marker))
            out << line;
    return out;
}

/** Writes the settings file with the SIP line's local port, and a started job to `number` that is due now. */
void prepareDataFolder(const QString &dataDir, int sipPort, const QString &number)
{
    QFile ini(QDir(dataDir).filePath(QStringLiteral("Quorlin.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[Main]\r\nConfig_SIPLocalPort=%1\r\n").arg(sipPort).toLatin1());
    ini.close();
    if (number.isEmpty())
        return;
    Context ctx;
    const TDateTime now = Now();
    TJobItem *job = ctx.OutboxJobs.NewItem();
    job->NumberList = {number};
    job->StartTime = job->NextTime = now - 60 / SecondsPerDay;
    job->EndTime = now + 15 / SecondsPerDay;
    job->CallInterval = 3600;
    job->OffHookTimeOut = 2;
    job->Status = jsStart;
    JobFile::Write(ctx.OutboxJobs, ctx.SentJobs, QDir(dataDir).filePath(QStringLiteral("Quorlin.job")));
}

} // namespace

class TestSipProgram : public QObject
{
    Q_OBJECT
private slots:
    void callIsQuietAndGetsItsAnswerTime();
    void freshDataFolderCallIsSpoken_data();
    void freshDataFolderCallIsSpoken();
    void stackMessagesOnRequest_data();
    void stackMessagesOnRequest();
    void portTakenEndsAHeadlessRun();
    void portTakenIsToldInEachCall();
};

void TestSipProgram::callIsQuietAndGetsItsAnswerTime()
{
    // A callee that answers and never presses a key, on a run whose simulated
    // line would go a hundred times faster than real time.
    CalleeProcess callee({QStringLiteral("--answer-after"), QStringLiteral("0.3"), QStringLiteral("--hangup-after"),
                          QStringLiteral("20")});
    QVERIFY2(callee.port(), qPrintable(callee.errors()));
    QuorlinHome home;
    const QDir dir(home.dataDir());
    writeJob(dir.path(), callee.uri(), 15, 3);
    int exitCode = 0;
    const QString errors = runProgram(home, {}, {QStringLiteral("QUORLIN_SIM_TIMESCALE=0.01")}, &exitCode);
    QCOMPARE(exitCode, 0);

    // Only the program's own messages: a call that goes well gives the stack
    // nothing to report, and nothing is written past Qt's logging.
    static const QRegularExpression logged(QStringLiteral("^\\[[a-z.]+\\|[a-z]+\\] "));
    static const QRegularExpression fromStack(
        QStringLiteral("^\\[[a-z.]+\\|[a-z]+\\] (liblinphone|mediastreamer|belle-sip|bctbx|ortp|bzrtp|lime): "));
    for (const QString &line : errors.split(u'\n', Qt::SkipEmptyParts)) {
        QVERIFY2(logged.match(line).hasMatch(), qPrintable(QStringLiteral("not from the program's logging: ") + line));
        QVERIFY2(!fromStack.match(line).hasMatch(), qPrintable(QStringLiteral("stack chatter: ") + line));
    }

    // The answer time-out ran in real time: the call was answered, and the
    // callee heard the full three seconds before the time-out.
    Context after;
    JobFile::Read(after.OutboxJobs, after.SentJobs, dir.filePath(QStringLiteral("Quorlin.job")));
    QCOMPARE(after.SentJobs.Count(), 1);
    QStringList log;
    for (const QString &l : after.SentJobs.Items(0)->Log.toStringList())
        log << l.section(u' ', 2);
    const qsizetype connected = log.indexOf(QStringLiteral("Last Status Message"));
    const qsizetype timeout = log.indexOf(QStringLiteral("制限時間内に、受話が確認できませんでした。"));
    QVERIFY2(connected >= 0 && timeout > connected, qPrintable(log.join(u'\n')));
    const double heard = callee.finish()[QStringLiteral("connectedSeconds")].toDouble();
    QVERIFY2(heard > 2.0, qPrintable(QString::number(heard)));
}

void TestSipProgram::freshDataFolderCallIsSpoken_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("ownMessage");
    QTest::addColumn<QString>("playing");  // the log line of a played text
    QTest::newRow("Japanese") << QStringLiteral("ja_JP.UTF-8") << QStringLiteral("サーバー室の温度が上がっています。")
                              << QStringLiteral("'%1'を再生しています");
    // A server without a locale: an English run, its messages read by an
    // English voice.
    QTest::newRow("C") << QStringLiteral("C.UTF-8") << QStringLiteral("The server room is getting hot.")
                       << QStringLiteral("Playing '%1'");
}

void TestSipProgram::freshDataFolderCallIsSpoken()
{
    // A data folder without settings, a job with only its own message, and the
    // real speech engine: the callee hears the ready message, presses 1, hears
    // the job's message and how to stop, stops with 9 and #, and hears that
    // the calls stop.
    QFETCH(QString, locale);
    QFETCH(QString, ownMessage);
    QFETCH(QString, playing);
    QuorlinHome home;
    const QDir dir(home.dataDir());
    const QString record = dir.filePath(QStringLiteral("heard.wav"));
    CalleeProcess callee({QStringLiteral("--answer-after"), QStringLiteral("0.3"), QStringLiteral("--keys"),
                          QStringLiteral("1@4,9@9,#@9.5"), QStringLiteral("--record"), record,
                          QStringLiteral("--hangup-after"), QStringLiteral("30")});
    QVERIFY2(callee.port(), qPrintable(callee.errors()));
    writeJob(dir.path(), callee.uri(), 3600, 30, ownMessage);
    int exitCode = 0;
    const QString errors = runProgram(home, {},
                                      {QStringLiteral("QUORLIN_SPEECH="), QStringLiteral("LANG=") + locale,
                                       QStringLiteral("LC_ALL=") + locale},
                                      &exitCode);
    QVERIFY2(exitCode == 0, qPrintable(errors));

    Context after;
    JobFile::Read(after.OutboxJobs, after.SentJobs, dir.filePath(QStringLiteral("Quorlin.job")));
    QCOMPARE(after.SentJobs.Count(), 1);
    const TJobItem *job = after.SentJobs.Items(0);
    const QString log = job->Log.toStringList().join(u'\n');
    QVERIFY2(job->ExitCode == jeReceiver, qPrintable(log));
    QVERIFY2(log.contains(playing.arg(ownMessage)), qPrintable(log));

    // Not silent: speech in each part of the call (the recording starts at the answer).
    const QJsonObject summary = callee.finish();
    QCOMPARE(summary[QStringLiteral("digitsSent")].toString(), QStringLiteral("19#"));
    constexpr double Speech = 0.02; // a silent call records zeros
    const double ready = rms(record, 0.5, 3.5);
    const double main = rms(record, 4.5, 8.5);
    const double stopped = rms(record, 10.0, 11.5);
    QVERIFY2(ready > Speech && main > Speech && stopped > Speech,
             qPrintable(QStringLiteral("ready %1, main %2, stopped %3\n%4").arg(ready).arg(main).arg(stopped).arg(log)));
}

void TestSipProgram::stackMessagesOnRequest_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("env");
    QTest::newRow("--verbose") << QStringList{QStringLiteral("--verbose")} << QStringList{};
    QTest::newRow("QT_LOGGING_RULES") << QStringList{} << QStringList{QStringLiteral("QT_LOGGING_RULES=quorlin.sip.stack.warning=true")};
}

void TestSipProgram::stackMessagesOnRequest()
{
    // Starting the SIP stack is enough: it has things to say about sound cards.
    QFETCH(QStringList, args);
    QFETCH(QStringList, env);
    QuorlinHome home;
    int exitCode = 0;
    const QString errors = runProgram(home, args, env, &exitCode);
    QCOMPARE(exitCode, 0);
    QVERIFY2(!linesFrom(errors, StackCategory).isEmpty(), qPrintable(errors));
}

void TestSipProgram::portTakenEndsAHeadlessRun()
{
    // Another program holds the SIP port: every call would fail. A run that
    // nobody watches does not start, and says why.
    const HeldUdpPort held;
    QVERIFY(held.port() > 0);
    QuorlinHome home;
    const QDir dir(home.dataDir());
    prepareDataFolder(dir.path(), held.port(), {});
    int exitCode = 0;
    const QString errors = runProgram(home, {}, {}, &exitCode);
    QCOMPARE(exitCode, 2);
    QVERIFY2(errors.contains(QStringLiteral("SIP 回線がポート %1/UDP で待ち受けできません").arg(held.port())), qPrintable(errors));
}

void TestSipProgram::portTakenIsToldInEachCall()
{
    // With a window the run goes on (its status line says why no call can be
    // made): each call's log gives the reason instead of a SIP failure
    // without one.
    const HeldUdpPort held;
    QVERIFY(held.port() > 0);
    QuorlinHome home;
    const QDir dir(home.dataDir());
    const QString number = QStringLiteral("sip:100@127.0.0.1:%1").arg(freeUdpPort());
    prepareDataFolder(dir.path(), held.port(), number);
    int exitCode = 0;
    const QString errors = runProgram(home, {}, {}, &exitCode, false);
    QCOMPARE(exitCode, 0);
    const QString reason = QStringLiteral("SIP 回線がポート %1/UDP で待ち受けできません").arg(held.port());
    QVERIFY2(errors.contains(reason), qPrintable(errors));

    Context after;
    JobFile::Read(after.OutboxJobs, after.SentJobs, dir.filePath(QStringLiteral("Quorlin.job")));
    QCOMPARE(after.SentJobs.Count(), 1);
    const QString log = after.SentJobs.Items(0)->Log.toStringList().join(u'\n');
    QVERIFY2(log.contains(QStringLiteral("Disconnected (") + reason), qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("例外")), qPrintable(log));
}

QTEST_GUILESS_MAIN(TestSipProgram)
#include "tst_sipprogram.moc"
