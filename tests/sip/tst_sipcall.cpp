// Whole calls through the call engine on the SIP line, against quorlin-callee
// on loopback: the job log as the engine writes it, the outcome, and what the
// callee heard.
#include "espeakspeech.h"
#include "linerig.h"
#include "sipline.h"
#include "siptestkit.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// The level that rms() must exceed in a window of the callee's recording for a tone to count as
// heard. speechHeard() compares with a lower limit of its own, 0.03.
constexpr double Heard = 0.1;

// Bare file names: SipRig::file() puts them into the rig's temporary directory, and the log names
// the full path, so expectations are built as playing(rig.file(Ready)).
const QString Ready = QStringLiteral("ready.wav");
const QString Main = QStringLiteral("main.wav");
const QString Stopped = QStringLiteral("stopped.wav");
const QString OnHook = QStringLiteral("onhook.wav");
const QString Timeover = QStringLiteral("timeover.wav");
const QString Canceled = QStringLiteral("canceled.wav");

/** The engine, the program's line devices with SIP selected, and WAV messages of known lengths. */
struct SipRig : LineRig
{
    // makeLine() has to come first, since the next statement already asks the line for its SIP
    // device.
    SipRig()
    {
        makeLine();
        // The cast is unchecked, so the device named "SIP" must be a SipLine. The wait of 300 ms
        // keeps the busy row of refused(), which expects three attempts, well inside its limit of
        // 10 s.
        static_cast<SipLine *>(line->deviceNamed(QStringLiteral("SIP")))->setRetryWaitMs(300);
        makeEngine();
        ctx.Config.Device = QStringLiteral("SIP");
        // Each message a tone of its own length; the ready message repeats every second.
        writeTone(file(Ready), 8000, 1, 1.0, 440);
        // The formats differ as well as the lengths: 8 kHz mono, 16 kHz mono and 44.1 kHz stereo.
        // A call that runs from ready to stopped message thus takes the line through three
        // formats.
        writeTone(file(Main), 16000, 1, 2.0, 700);
        writeTone(file(Stopped), 44100, 2, 0.5, 900);
        for (const QString &name : {OnHook, Timeover, Canceled})
            writeTone(file(name), 8000, 1, 0.5, 500);
        // These three messages belong to the configuration; the ready, main and stopped messages
        // are set for each job in queueJob().
        ctx.Config.OnHookMessage = file(OnHook);
        ctx.Config.TimeoverMessage = file(Timeover);
        ctx.Config.CanceledMessage = file(Canceled);
    }
    QString file(const QString &name) const { return dir.filePath(name); }
    SipLine *sipLine() const { return static_cast<SipLine *>(line->deviceNamed(QStringLiteral("SIP"))); }

    // Queues a job with one number and returns the last item of SendQueue, which is the one to
    // hand to CallQueueItem() and to check for log and exit code, not the job made here. The
    // time-out is in seconds.
    TJobItem *queueJob(const QString &number, int offHookTimeOut = 20)
    {
        TJobItem *job = ctx.OutboxJobs.NewItem();
        job->NumberList = {number};
        job->OffHookTimeOut = offHookTimeOut;
        job->Status = jsStart;
        job->WaveMessages.ReadyMessage = {file(Ready)};
        job->WaveMessages.MainMessage = {file(Main)};
        job->WaveMessages.StoppedMessage = {file(Stopped)};
        ctx.SendQueue.Enqueue(job);
        return ctx.SendQueue.Items(ctx.SendQueue.Count() - 1);
    }
};

// The log line expected for a key. The star has a wording of its own, with "Press " in front; the
// other keys share one form.
QString keyLine(QChar key)
{
    if (key == u'*')
        return QStringLiteral("Press '*'が押されました");
    return u'\'' + QString(key) + QStringLiteral("'が押されました");
}

// The log line expected when a message starts; speechHeard() passes it the spoken text instead of
// a path.
QString playing(const QString &file)
{
    return QStringLiteral("'%1'を再生しています").arg(file);
}

/** The message part of the item's log lines (all under the test's fixed clock). */
QStringList messages(const TJobItem *item, TDateTime now)
{
    // The prefix is compared as exact text, so it fits only lines logged at `now`. A line without
    // it is kept whole, and a later comparison then shows it with its time.
    const QString prefix = DateTimeText(now) + u' ';
    QStringList out;
    for (const QString &line : item->Log.toStringList())
        out << (line.startsWith(prefix) ? line.mid(prefix.size()) : line);
    return out;
}

/** Empty when `wanted` occurs in `log` in this order (other lines may come between); else what is missing. */
QString missingInOrder(const QStringList &log, const QStringList &wanted)
{
    // `at` is where the next search begins. With the log A, B, A and A, A wanted, the first A is
    // found at 0, the search goes on from 1 and finds the second at 2.
    qsizetype at = 0;
    for (const QString &w : wanted) {
        at = log.indexOf(w, at);
        if (at < 0)
            return QStringLiteral("missing '%1' in:\n%2").arg(w, log.join(u'\n'));
        // Steps past the line just found, so that a text wanted twice needs two lines in the log;
        // without this, one line would satisfy both.
        ++at;
    }
    return {};
}

} // namespace

// Each test sets up its own engine, line and callee process, so no call state passes from one test
// to the next; they share only the fixed clock.
class TestSipCall : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void stopByCallee_data();
    void stopByCallee();
    void answerTimeout();
    void refused_data();
    void refused();
    void declinedCallGivesTheLineBack();
    void unroutableNumbersAreRefused();
    void calleeHangsUpDuringMain();
    void speechHeard();
    void operatorHangUpAndCancel_data();
    void operatorHangUpAndCancel();

private:
    // The time the program's clock shows throughout the tests. Set once in initTestCase() and
    // handed to messages() to strip the time from log lines.
    TDateTime m_now = 0;
};

void TestSipCall::initTestCase()
{
    // The clock stands still so that every log line carries the same time, which messages() relies
    // on. Durations are therefore measured with QElapsedTimer or taken from the callee's summary,
    // not from this clock.
    m_now = toTDateTime(QDateTime(QDate(2026, 5, 1), QTime(9, 30, 0)));
    setClock([this] { return m_now; });
}

void TestSipCall::cleanupTestCase()
{
    // The clock function holds a pointer to this object, so it is taken out before the object goes
    // away.
    setClock({});
}

void TestSipCall::stopByCallee_data()
{
    // The value goes to the callee's --dtmf option as it is, and also decides which KeyMethod the
    // line has to report.
    QTest::addColumn<QString>("method");
    QTest::newRow("RFC 4733") << QStringLiteral("rfc4733");
    QTest::newRow("SIP INFO") << QStringLiteral("info");
}

void TestSipCall::stopByCallee()
{
    QFETCH(QString, method);
    SipRig rig;
    const QString record = rig.file(QStringLiteral("heard.wav"));
    // Ready heard from the answer, 1 during its third play, 9 and # during the main message.
    CalleeProcess callee({QStringLiteral("--answer-after"), QStringLiteral("0.3"), QStringLiteral("--dtmf"), method,
                          QStringLiteral("--keys"), QStringLiteral("1@2.5,9@3.5,#@4"), QStringLiteral("--record"), record,
                          QStringLiteral("--hangup-after"), QStringLiteral("15")});
    QVERIFY2(callee.port(), qPrintable(callee.errors()));
    TJobItem *item = rig.queueJob(callee.uri());
    // Each key arrives by the method the callee sends it by.
    QList<SipCore::KeyMethod> methods;
    // Connected before CallQueueItem(), which returns only when the call is over; by then the keys
    // have come and gone.
    connect(rig.sipLine(), &SipLine::keyArrived, this, [&](QChar, SipCore::KeyMethod m) { methods << m; });
    rig.engine->CallQueueItem(item);
    const SipCore::KeyMethod sent = method == u"info" ? SipCore::KeyMethod::Info : SipCore::KeyMethod::Rfc4733;
    // Compares number and method at once: exactly three keys, each by the method under test, with
    // no key reported twice.
    QCOMPARE(methods, QList<SipCore::KeyMethod>(3, sent));

    const QString number = callee.uri();
    const QStringList log = messages(item, m_now);
    // The ready message is listed twice, so at least two plays must be logged before the 1; a
    // third one in between does no harm, as other lines may come between.
    const QString missing = missingInOrder(log, {
        QStringLiteral("==== %1 ====").arg(number), QStringLiteral("[%1]にダイヤルしています。").arg(number),
        QStringLiteral("First Status Message"), QStringLiteral("Last Status Message"),
        playing(rig.file(Ready)), playing(rig.file(Ready)), keyLine(u'1'), playing(rig.file(Main)),
        keyLine(u'9'), keyLine(u'#'), playing(rig.file(Stopped)),
        QStringLiteral("連絡相手'%1'が繰り返しを停止しました").arg(number)});
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    QCOMPARE(item->ExitCode, jeReceiver);
    QCOMPARE(item->Parent()->ExitCode, jeReceiver);
    QCOMPARE(rig.engine->CallState(), csIdle);
    QVERIFY(!rig.engine->IsCalling());

    // finish() is called before the recording is measured, here and in the other tests that
    // record.
    const QJsonObject summary = callee.finish();
    QCOMPARE(summary[QStringLiteral("digitsSent")].toString(), QStringLiteral("19#"));
    QCOMPARE(summary[QStringLiteral("hungUpBy")].toString(), QStringLiteral("caller"));
    // Ready from the answer, main after the 1 at 2.5 s, the stopped message after the # at 4 s, then the hang-up.
    QVERIFY2(rms(record, 0.2, 0.8) > Heard, "ready message heard");
    // The window starts 0.3 s after the 1 and ends 0.1 s before the 9 at 3.5 s, so only the main
    // message can fill it.
    QVERIFY2(rms(record, 2.8, 3.4) > Heard, "main message heard");
    // The stopped message lasts 0.5 s from about 4 s, so the window of 4.15 to 4.35 s lies inside
    // it with some room on both sides.
    QVERIFY2(rms(record, 4.15, 4.35) > Heard, "stopped message heard");
    // The # at 4 s and the tone of 0.5 s give about 4.5 s. A call that waited for the callee's own
    // hang-up would last 15 s.
    QVERIFY2(summary[QStringLiteral("connectedSeconds")].toDouble() < 6, "the call ended after the stopped message");
}

void TestSipCall::answerTimeout()
{
    SipRig rig;
    const QString record = rig.file(QStringLiteral("heard.wav"));
    // No --keys here: the callee answers and stays silent, so the ready message repeats until the
    // answer time is over.
    CalleeProcess callee({QStringLiteral("--answer-after"), QStringLiteral("0.2"), QStringLiteral("--record"), record,
                          QStringLiteral("--hangup-after"), QStringLiteral("15")});
    QVERIFY2(callee.port(), qPrintable(callee.errors()));
    TJobItem *item = rig.queueJob(callee.uri(), 3);
    rig.engine->CallQueueItem(item);

    const QString missing = missingInOrder(messages(item, m_now), {
        QStringLiteral("Last Status Message"), playing(rig.file(Ready)),
        QStringLiteral("制限時間内に、受話が確認できませんでした。"), playing(rig.file(Timeover)),
        QStringLiteral("'%1'と連絡がとれませんでした").arg(callee.uri())});
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    QCOMPARE(item->ExitCode, jeNone);
    const QJsonObject summary = callee.finish();
    QCOMPARE(summary[QStringLiteral("hungUpBy")].toString(), QStringLiteral("caller"));
    QVERIFY2(rms(record, 0.2, 2.5) > Heard, "ready message heard until the time-out");
    const double connected = summary[QStringLiteral("connectedSeconds")].toDouble();
    // The answer time of 3 s and the time-over tone of 0.5 s make about 3.5 s. Less than 2.5 s
    // would mean that the engine gave up early, more than 5 s that it did not hang up after the
    // tone.
    QVERIFY2(connected > 2.5 && connected < 5, qPrintable(QString::number(connected)));
}

void TestSipCall::refused_data()
{
    // The SIP status the callee refuses with, the number of INVITEs the line may send for it, and
    // the word for it in the log. Only busy is worth another try; 603 and 404 are final at the
    // first answer.
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("reason");
    QTest::newRow("busy") << 486 << 3 << "busy";
    QTest::newRow("declined") << 603 << 1 << "declined";
    QTest::newRow("not found") << 404 << 1 << "not found";
}

void TestSipCall::refused()
{
    QFETCH(int, code);
    QFETCH(int, attempts);
    QFETCH(QString, reason);
    SipRig rig;
    // The callee is told to expect as many calls as the row allows, and its own count is compared
    // at the end, so the attempts are checked on both sides.
    CalleeProcess callee({QStringLiteral("--refuse"), QString::number(code), QStringLiteral("--calls"),
                          QString::number(attempts), QStringLiteral("--exit-after"), QStringLiteral("8")});
    QVERIFY2(callee.port(), qPrintable(callee.errors()));
    // Once the line has given up, the attempt is over: the answer time-out has nothing left to wait for.
    TJobItem *item = rig.queueJob(callee.uri(), 60);
    QElapsedTimer clock;
    clock.start();
    rig.engine->CallQueueItem(item);
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));

    const QStringList log = messages(item, m_now);
    // Each attempt logs its own first status, but the engine hears of the failure only once, after
    // the last: for busy, three status lines and one "TAPI failed".
    QCOMPARE(log.count(QStringLiteral("First Status Message")), attempts);
    QCOMPARE(log.count(QStringLiteral("TAPI failed")), 1);
    const QString missing = missingInOrder(log, {
        QStringLiteral("TAPI failed"), QStringLiteral("回線が呼び出しを終了しました (%1, コード %2)").arg(reason).arg(code),
        QStringLiteral("'%1'と連絡がとれませんでした").arg(callee.uri())});
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    QVERIFY2(!log.contains(QStringLiteral("制限時間内に、受話が確認できませんでした。")), qPrintable(log.join(u'\n')));
    // Nobody answered: the time-out message is not played to nobody.
    QVERIFY2(!std::any_of(log.cbegin(), log.cend(), [](const QString &l) { return l.contains(QStringLiteral("を再生しています")); }),
             qPrintable(log.join(u'\n')));
    QCOMPARE(item->ExitCode, jeNone);
    QCOMPARE(callee.finish()[QStringLiteral("calls")].toInt(), attempts);
}

void TestSipCall::declinedCallGivesTheLineBack()
{
    // A 603, then the next job due: its INVITE leaves at once, not after the first job's answer time-out.
    SipRig rig;
    CalleeProcess callee({QStringLiteral("--refuse"), QStringLiteral("603"), QStringLiteral("--calls"), QStringLiteral("2"),
                          QStringLiteral("--exit-after"), QStringLiteral("8")});
    QVERIFY2(callee.port(), qPrintable(callee.errors()));
    TJobItem *first = rig.queueJob(callee.uri(), 30);
    // Both jobs are queued before the first is dialled, so the second is already waiting when the
    // first is declined. `first` is used after this second Enqueue(), which must therefore leave
    // earlier items in place.
    TJobItem *second = rig.queueJob(callee.uri(), 30);
    QList<qint64> invites;
    QElapsedTimer clock;
    clock.start();
    // Notes when each INVITE leaves, counted from the same clock, so that the gap between the two
    // jobs can be checked.
    QObject::connect(rig.sipLine(), &SipLine::inviteSent, rig.sipLine(), [&] { invites << clock.elapsed(); });
    rig.engine->CallQueueItem(first);
    rig.engine->CallQueueItem(second);
    // A failed QCOMPARE leaves the test, so at(0) and at(1) below are reached only with two
    // entries in the list.
    QCOMPARE(invites.size(), 2);
    QVERIFY2(invites.at(1) - invites.at(0) < 1000, qPrintable(QStringLiteral("%1 ms apart").arg(invites.at(1) - invites.at(0))));
    QVERIFY(messages(first, m_now).contains(QStringLiteral("回線が呼び出しを終了しました (declined, コード 603)")));
    QCOMPARE(callee.finish()[QStringLiteral("calls")].toInt(), 2);
}

void TestSipCall::unroutableNumbersAreRefused()
{
    // No account: a plain number cannot be routed, nor can a blank line. Each is
    // the line's refusal with its reason in the log, and the next number follows.
    SipRig rig;
    CalleeProcess callee({QStringLiteral("--answer-after"), QStringLiteral("0.2"), QStringLiteral("--keys"),
                          QStringLiteral("1@0.5,9@1.2,#@1.5"), QStringLiteral("--hangup-after"), QStringLiteral("15")});
    QVERIFY2(callee.port(), qPrintable(callee.errors()));
    TJobItem *item = rig.queueJob(callee.uri(), 3);
    const QString plain = QStringLiteral("0312345678");
    // Replaces the list on the queued item itself, as the engine dials from there. The callee
    // comes last, which shows that both refusals before it let the item go on.
    item->NumberList = {plain, QString(), callee.uri()};
    rig.engine->CallQueueItem(item);

    const QStringList log = messages(item, m_now);
    const QString missing = missingInOrder(log, {
        QStringLiteral("[%1]にダイヤルしています。").arg(plain),
        QStringLiteral("Disconnected ('%1'は SIP アドレスではなく、経由してダイヤルする SIP アカウントも設定されていません)").arg(plain),
        QStringLiteral("TAPI failed"), QStringLiteral("'%1'と連絡がとれませんでした").arg(plain),
        // A blank line is no number: the engine does not dial it at all.
        QStringLiteral("番号ではないのでダイヤルしません: \"\" is not a number: it is empty"), QStringLiteral("''と連絡がとれませんでした"),
        QStringLiteral("[%1]にダイヤルしています。").arg(callee.uri()), keyLine(u'#'),
        QStringLiteral("連絡相手'%1'が繰り返しを停止しました").arg(callee.uri())});
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    // Two, not three: the plain number and the callee's address reach the line, the blank one does
    // not.
    QCOMPARE(log.count(QStringLiteral("First Status Message")), 2);
    // The callee's stop decides the outcome; the two numbers that failed before it leave no mark
    // on the exit code.
    QCOMPARE(item->ExitCode, jeReceiver);
    callee.finish();
}

void TestSipCall::calleeHangsUpDuringMain()
{
    SipRig rig;
    // The main message starts with the 1 at 1.5 s and lasts 2 s, so the hang-up at 2.5 s falls in
    // the middle of its first play.
    CalleeProcess callee({QStringLiteral("--answer-after"), QStringLiteral("0.2"), QStringLiteral("--keys"),
                          QStringLiteral("1@1.5"), QStringLiteral("--hangup-after"), QStringLiteral("2.5")});
    QVERIFY2(callee.port(), qPrintable(callee.errors()));
    TJobItem *item = rig.queueJob(callee.uri());
    QElapsedTimer clock;
    clock.start();
    rig.engine->CallQueueItem(item);
    // The loop ends on the hang-up, not after the main message's two plays.
    QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));

    const QStringList log = messages(item, m_now);
    const QString missing = missingInOrder(log, {
        keyLine(u'1'), playing(rig.file(Main)), QStringLiteral("Disconnected"),
        QStringLiteral("'%1'は応答しましたが、9と#で停止されませんでした").arg(callee.uri())});
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    // With the callee gone there is nobody to play the on-hook message to.
    QVERIFY(!log.contains(playing(rig.file(OnHook))));
    // Answered but not stopped with 9 and # still ends as jeNone, as an unreached number does;
    // only the log line tells the two apart.
    QCOMPARE(item->ExitCode, jeNone);
    QCOMPARE(callee.finish()[QStringLiteral("hungUpBy")].toString(), QStringLiteral("callee"));
}

void TestSipCall::speechHeard()
{
    // Put together by hand instead of with SipRig, because the engine needs EspeakSpeech here.
    // Context, line and speech are declared before the engine, so they outlive it.
    QTemporaryDir dir;
    Context ctx;
    ctx.DataDir = dir.path();
    ctx.Config.UseSAPI = true;
    ctx.Config.Device = QStringLiteral("SIP");
    auto line = createLineSelector(ctx.Config, dir.path());
    EspeakSpeech speech(dir.path());
    CallEngine engine(ctx, *line, speech);
    const QString record = dir.filePath(QStringLiteral("heard.wav"));
    CalleeProcess callee({QStringLiteral("--answer-after"), QStringLiteral("0.2"), QStringLiteral("--record"), record,
                          QStringLiteral("--hangup-after"), QStringLiteral("15")});
    QVERIFY2(callee.port(), qPrintable(callee.errors()));

    TJobItem *job = ctx.OutboxJobs.NewItem();
    job->NumberList = {callee.uri()};
    // The callee sends no keys, so the call ends when these 4 s are over, long before the callee's
    // hang-up at 15 s.
    job->OffHookTimeOut = 4;
    job->Status = jsStart;
    job->SpeechMessage = QStringLiteral("非常ベルが鳴りました");
    // "$0" stands for the job's speech text: the log is expected to name SpeechMessage as what is
    // played.
    job->WaveMessages.ReadyMessage = {QStringLiteral("$0")};
    ctx.SendQueue.Enqueue(job);
    TJobItem *item = ctx.SendQueue.Items(0);
    engine.CallQueueItem(item);

    const QStringList log = messages(item, m_now);
    QVERIFY2(log.contains(playing(job->SpeechMessage.toString())), qPrintable(log.join(u'\n')));
    // "例外" means exception: a failure while speaking would leave such a line in the log even if
    // the call itself ran to its end.
    QVERIFY2(!std::any_of(log.cbegin(), log.cend(), [](const QString &l) { return l.contains(QStringLiteral("例外")); }),
             qPrintable(log.join(u'\n')));
    callee.finish();
    // The spoken text reaches the callee.
    const double loudest = std::max({rms(record, 0.2, 0.7), rms(record, 0.7, 1.2), rms(record, 1.2, 1.7)});
    // Speech has pauses and no fixed level, unlike the tones. The loudest of three half-second
    // windows between 0.2 and 1.7 s is taken, so one quiet stretch does not fail the test.
    QVERIFY2(loudest > 0.03, qPrintable(QString::number(loudest)));
}

void TestSipCall::operatorHangUpAndCancel_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("hang-up") << false;
    QTest::newRow("cancel") << true;
}

void TestSipCall::operatorHangUpAndCancel()
{
    QFETCH(bool, cancel);
    SipRig rig;
    const QString record = rig.file(QStringLiteral("heard.wav"));
    // The 1 at 0.5 s starts the main message, which would play until about 2.5 s; the operator's
    // act at about 1.5 s thus falls in its first play.
    CalleeProcess callee({QStringLiteral("--answer-after"), QStringLiteral("0.2"), QStringLiteral("--keys"),
                          QStringLiteral("1@0.5"), QStringLiteral("--record"), record,
                          QStringLiteral("--hangup-after"), QStringLiteral("15")});
    QVERIFY2(callee.port(), qPrintable(callee.errors()));
    TJobItem *item = rig.queueJob(callee.uri());
    // The operator acts one second into the main message.
    QTimer act;
    // Single shot, so that the operator acts once in a call.
    act.setSingleShot(true);
    connect(&act, &QTimer::timeout, this, [&] {
        if (cancel)
            rig.engine->RequestCancel();
        else
            rig.engine->HangUp();
    });
    QTimer watch;
    // CallQueueItem() does not return during the call, so the test looks at the state from a timer
    // that runs in the engine's waits. The first look that finds csMain stops the polling and
    // starts the one second; the checks on both timers keep that second from being started again.
    connect(&watch, &QTimer::timeout, this, [&] {
        if (rig.engine->CallState() == csMain && !act.isActive() && watch.isActive()) {
            watch.stop();
            act.start(1000);
        }
    });
    // Both timers have to be set up before CallQueueItem(), as nothing after that call runs until
    // the job is done.
    watch.start(20);
    rig.engine->CallQueueItem(item);

    const QStringList log = messages(item, m_now);
    const QJsonObject summary = callee.finish();
    QCOMPARE(summary[QStringLiteral("hungUpBy")].toString(), QStringLiteral("caller"));
    // A cancel plays its own message and marks both the item and its parent as ended by the
    // caller. A plain hang-up plays nothing more and leaves the item at jeNone.
    if (cancel) {
        const QString missing = missingInOrder(log, {playing(rig.file(Main)), playing(rig.file(Canceled)),
                                                     QStringLiteral("連絡者がキャンセルしました")});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QCOMPARE(item->ExitCode, jeCaller);
        QCOMPARE(item->Parent()->ExitCode, jeCaller);
    } else {
        // It pressed 1 and heard the main message: answered, not unreached.
        const QString missing = missingInOrder(log, {playing(rig.file(Main)),
                                                     QStringLiteral("'%1'は応答しましたが、9と#で停止されませんでした").arg(callee.uri())});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY(!log.contains(playing(rig.file(Canceled))));
        QCOMPARE(item->ExitCode, jeNone);
    }
    // Main from about 0.5 s after the answer; the operator acts a second later.
    QVERIFY2(rms(record, 0.8, 1.4) > Heard, "main message heard");
    const double connected = summary[QStringLiteral("connectedSeconds")].toDouble();
    // The act comes at about 1.5 s, and a cancel adds its tone of 0.5 s, which makes 2.0 s. Each
    // limit leaves one second on top: 2.5 s for the hang-up, 3.0 s for the cancel.
    QVERIFY2(connected < (cancel ? 3.0 : 2.5), qPrintable(QString::number(connected)));
}

// Runs on a QCoreApplication: the timers and signals of these tests need an event loop but no
// display.
QTEST_GUILESS_MAIN(TestSipCall)
#include "tst_sipcall.moc"
