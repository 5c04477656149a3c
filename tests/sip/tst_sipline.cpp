/*
 * Drives a SipLine through refused, aborted, answered and silent calls and checks what it reports
 * against what the other end saw. A call test starts a CalleeProcess first, as its port makes up
 * the URI to dial, then builds the line on a temporary data folder and attaches an EventLog before
 * DialNumber, so the first status is caught too. The QTRY waits run the event loop in which the
 * call moves on. At the end, callee.finish() gives the callee's own summary as JSON, which is
 * compared with the log and with the history file in the data folder.
 */
#include "callhistory.h"
#include "sipcore.h"
#include "sipline.h"
#include "siptestkit.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {
// Loudness of a 0.5-amplitude tone after G.711 versus the silence of an idle call.
constexpr double Heard = 0.1;
// A level from 0.02 to 0.1 fails both kinds of check, so a faint leak does not pass as silence nor
// a weak tone as sound.
constexpr double Quiet = 0.02;

// Gives the history records of a data folder, one string each. A file that cannot be opened gives
// an empty list, so callers compare the size before they call first().
QStringList historyLines(const QString &dataDir)
{
    QFile file(dataDir + QLatin1Char('/') + QString::fromLatin1(CallHistory::FileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Each record ends in a line break; without SkipEmptyParts the text "a\n" would count as two
    // records.
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Turns the method option of a data row into the enum value to expect. Any text but "info" counts
// as RFC 4733, so a row with a third method needs a branch here.
SipCore::KeyMethod keyMethod(const QString &calleeOption)
{
    return calleeOption == u"info" ? SipCore::KeyMethod::Info : SipCore::KeyMethod::Rfc4733;
}

/** The methods by which the line's keys arrived, one letter each: R (RFC 4733), I (SIP INFO), ? (unknown). */
struct KeyMethods : QString
{
    // The lambda writes through this, while the connection lasts as long as the line. The object
    // must therefore stay where it is and outlive the last key; a copy would not grow with new
    // keys.
    explicit KeyMethods(SipLine &line)
    {
        QObject::connect(&line, &SipLine::keyArrived, &line, [this](QChar, SipCore::KeyMethod method) {
            append(method == SipCore::KeyMethod::Rfc4733 ? u'R' : method == SipCore::KeyMethod::Info ? u'I' : u'?');
        });
    }
    // Builds the text to expect when each key came by one method: four RFC 4733 keys give "RRRR".
    // As the whole text is compared, a missing key ("RRR") and a key by the other method ("RRIR")
    // both fail.
    static QString all(SipCore::KeyMethod method, qsizetype keys)
    {
        return QString(keys, method == SipCore::KeyMethod::Rfc4733 ? u'R' : u'I');
    }
};

} // namespace

// Qt Test runs the private slots in the order of declaration, and a slot with a _data partner once
// for each row. The class has no fields: each test builds its own line and folder, so no call
// leaves state for the next.
class TestSipLine : public QObject
{
    Q_OBJECT
private slots:
    void deviceNames();
    void loadsNoMediaPlugins();
    void unroutableNumbers_data();
    void unroutableNumbers();
    void abortBeforeAnswer();
    void connectAndDigits_data();
    void connectAndDigits();
    void keysWakeTheStack_data();
    void keysWakeTheStack();
    void refusals_data();
    void refusals();
    void playWaveAndSpeechHeard_data();
    void playWaveAndSpeechHeard();
    void digitDuringWave_data();
    void digitDuringWave();
    void portTakenRefusesEveryNumber();
    void noAudioIsToldAsSuch();
};

void TestSipLine::deviceNames()
{
    QTemporaryDir dir;
    SipLine line(SipAccount{}, dir.path());
    QCOMPARE(line.DeviceNames(), QStringList{QStringLiteral("SIP")});
    // The file is missing and no call is up, so this shows that playing throws here, not which of
    // the two reasons comes first.
    QVERIFY_THROWS_EXCEPTION(ETapiWaveFail, line.PlayWave(QStringLiteral("/nonexistent.wav")));
    // 0 stands for "no call to play into"; connectAndDigits checks that the id is non-zero in a
    // call and 0 again after it.
    QCOMPARE(line.LineWaveOutId(), 0);

    SipAccount account;
    account.server = QStringLiteral("pbx.example.org");
    account.user = QStringLiteral("alice");
    QCOMPARE(SipLine(account, dir.path()).DeviceNames(), QStringList{QStringLiteral("SIP: alice@pbx.example.org")});
}

void TestSipLine::loadsNoMediaPlugins()
{
    // The stack's media plugins (video codecs and displays, one with a Qt of
    // its own) stay out of the process.
    QTemporaryDir dir;
    SipCoreOptions options;
    options.dataDir = dir.path();
    SipCore core(options);
    // On Linux this lists the files mapped into the running process. It is read after the SipCore
    // is built, so libraries loaded by its constructor are in it.
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    // Guards the checks below: in an empty or wrong listing the unwanted libraries would be absent
    // as well, and the test would pass without proof.
    QVERIFY(mapped.contains("liblinphone"));
    for (const char *library : {"/mediastreamer/plugins/", "libQt5"})
        QVERIFY2(!mapped.contains(library), library);
}

void TestSipLine::unroutableNumbers_data()
{
    QTest::addColumn<bool>("withAccount");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("reason");
    // The %1 is filled in by the row, so the expected message holds the number exactly as it was
    // dialled.
    const QString noAccount = QStringLiteral("'%1'は SIP アドレスではなく、経由してダイヤルする SIP アカウントも設定されていません");
    const QString empty = QStringLiteral("空の番号にはダイヤルできません");
    QTest::newRow("plain number, no account") << false << QStringLiteral("0312345678") << noAccount.arg(QStringLiteral("0312345678"));
    QTest::newRow("blank line") << false << QString() << empty;
    QTest::newRow("blanks only") << false << QStringLiteral("  ") << empty;
    // An account gives plain numbers a route, but a blank one stays refused with the same reason
    // as without an account.
    QTest::newRow("blank line, with an account") << true << QString() << empty;
    QTest::newRow("unreadable address") << false << QStringLiteral("sip:@@")
                                        << QStringLiteral("'sip:@@'は正しい SIP アドレスではありません: \"sip:@@\" is not a number: the user holds the character '@'");
    // Whoever hands it to the line: the stack gets no address that carries header lines.
    QTest::newRow("address with URI headers") << false << QStringLiteral("sip:x@127.0.0.1?Subject=a%0D%0AX-Injected:%20b")
                                              << QStringLiteral("'sip:x@127.0.0.1?Subject=a%0D%0AX-Injected:%20b'は正しい SIP アドレスではありません: "
                                                                "\"sip:x@127.0.0.1?Subject=a%0D%0AX-Injected:%20b\" is not a number: URI headers ('?…') are not allowed in a SIP address");
}

void TestSipLine::unroutableNumbers()
{
    QFETCH(bool, withAccount);
    QFETCH(QString, number);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    SipAccount account;
    if (withAccount) {
        // Nothing listens there: the line must not even try.
        account.server = QStringLiteral("127.0.0.1:%1").arg(freeUdpPort());
        account.user = QStringLiteral("alice");
    }
    SipLine line(account, dir.path());
    EventLog log(&line);
    line.setEvents(&log);

    // The dial request succeeds; the line refuses the number at once, with the reason.
    line.DialNumber(number);
    // No event loop runs since the dial, so all three events must come from within DialNumber. The
    // reason is inserted by a single arg() call: a second one could take the %0D or %20 inside an
    // address for a place marker.
    QCOMPARE(log.events, (QStringList{QStringLiteral("first Dial tone"), QStringLiteral("Disconnected (%1)").arg(reason),
                                      QStringLiteral("fail")}));
    // No retry is pending: the line is free for the next number at once.
    QCOMPARE(line.CallProgress(), LINECALLSTATE_IDLE);
    line.DialNumber(number);
    // Two dials give two fail events, and below two records: a refused number is written to the
    // history each time, even when it repeats.
    QCOMPARE(log.fails, 2);
    const QStringList history = historyLines(dir.path());
    QCOMPARE(history.size(), 2);
    // The tabs make this match a whole field, not the same word inside some other text.
    QVERIFY2(history.first().contains(QStringLiteral("\trefused\t")), qPrintable(history.first()));
}

void TestSipLine::abortBeforeAnswer()
{
    // This callee rings and never picks up, so the ringing state lasts until the line itself ends
    // the call.
    CalleeProcess callee({QStringLiteral("--no-answer")});
    // Without a port there is nobody to dial; the test stops here and shows the callee's own error
    // text.
    QVERIFY2(callee.port(), qPrintable(callee.errors()));
    QTemporaryDir dir;
    SipLine line(SipAccount{}, dir.path());
    EventLog log(&line);
    line.setEvents(&log);
    line.DialNumber(callee.uri());
    QTRY_COMPARE_WITH_TIMEOUT(line.CallProgress(), LINECALLSTATE_RINGBACK, 10000);
    // A dial during a call throws instead of replacing the call; the checks below show that the
    // first call is still there to be aborted.
    QVERIFY_THROWS_EXCEPTION(ETapiError, line.DialNumber(callee.uri()));

    // The abort takes effect before it returns: both checks that follow run without a turn of the
    // event loop.
    line.AbortCall();
    QVERIFY(line.CallAborted());
    QCOMPARE(line.CallProgress(), LINECALLSTATE_IDLE);
    const QJsonObject summary = callee.finish();
    QCOMPARE(summary[QStringLiteral("answered")].toBool(), false);
    QCOMPARE(summary[QStringLiteral("hungUpBy")].toString(), QStringLiteral("caller"));
    // A call ended by the program itself raises no fail event, so code that aborts must not wait
    // for one.
    QCOMPARE(log.fails, 0);
    QCOMPARE(log.connected, false);
    QCOMPARE(historyLines(dir.path()).size(), 1);
    QVERIFY(historyLines(dir.path()).first().endsWith(QStringLiteral("\tno answer\t0.0")));
}

void TestSipLine::connectAndDigits_data()
{
    QTest::addColumn<QString>("method");
    QTest::newRow("RFC 4733") << QStringLiteral("rfc4733");
    QTest::newRow("SIP INFO") << QStringLiteral("info");
}

void TestSipLine::connectAndDigits()
{
    QFETCH(QString, method);
    // Each key is given with its time in seconds: 9 and # share 1, and * at 1.8 leaves 0.7 s
    // before the hang-up at 2.5.
    CalleeProcess callee({QStringLiteral("--answer-after"), QStringLiteral("0.3"), QStringLiteral("--dtmf"), method,
                          QStringLiteral("--keys"), QStringLiteral("1@0.5,9@1,#@1,*@1.8"),
                          QStringLiteral("--hangup-after"), QStringLiteral("2.5")});
    QVERIFY2(callee.port(), qPrintable(callee.errors()));
    QTemporaryDir dir;
    SipLine line(SipAccount{}, dir.path());
    EventLog log(&line);
    line.setEvents(&log);
    const KeyMethods methods(line);
    uint32_t progressAtConnect = 0;
    int outIdAtConnect = 0;
    // The values are taken inside the connect event, as a program would read them there. By then
    // the line must already be in the connected state and have a device id to play to; a check
    // after the wait would not prove that order.
    connect(&log, &EventLog::connectedNow, this, [&] {
        progressAtConnect = line.CallProgress();
        outIdAtConnect = line.LineWaveOutId();
    });

    line.DialNumber(callee.uri());
    QTRY_VERIFY_WITH_TIMEOUT(log.connected, 10000);
    QCOMPARE(progressAtConnect, LINECALLSTATE_CONNECTED);
    QVERIFY(outIdAtConnect != 0);
    QVERIFY(line.audioSink(outIdAtConnect));
    // An id that is not the current call's gives null, not the live sink, so the id really
    // selects.
    QVERIFY(!line.audioSink(outIdAtConnect + 1));

    QTRY_VERIFY_WITH_TIMEOUT(line.CallAborted(), 10000);
    // Keys pressed at one moment (9 and #) still arrive one by one, each by
    // the method the callee sends them by.
    QCOMPARE(log.digits, QStringLiteral("19#*"));
    QCOMPARE(methods, KeyMethods::all(keyMethod(method), 4));
    QCOMPARE(line.LineWaveOutId(), 0);
    const QJsonObject summary = callee.finish();
    QCOMPARE(summary[QStringLiteral("digitsSent")].toString(), QStringLiteral("19#*"));
    QCOMPARE(summary[QStringLiteral("hungUpBy")].toString(), QStringLiteral("callee"));
    // Without an account the call comes from the program at the machine's host name.
    QCOMPARE(summary[QStringLiteral("from")].toString(),
             QStringLiteral("\"Quorlin\" <sip:quorlin@%1>").arg(QSysInfo::machineHostName()));

    // First status at the dial, the connected status marked last and followed by
    // the connect event, the keys, and the callee's hang-up at the end.
    QCOMPARE(log.events.first(), QStringLiteral("first Dial tone"));
    // indexOf gives -1 when the status never came, and 0 would mean that no dial status stood
    // before it; "greater than 0" rules out both.
    const qsizetype connectedAt = log.events.indexOf(QStringLiteral("last Connected"));
    QVERIFY2(connectedAt > 0, qPrintable(log.events.join(u'|')));
    QCOMPARE(log.events.at(connectedAt + 1), QStringLiteral("connect"));
    QCOMPARE(log.events.last(), QStringLiteral("Disconnected"));
    QCOMPARE(log.fails, 0);
    const QStringList history = historyLines(dir.path());
    QCOMPARE(history.size(), 1);
    QVERIFY2(history.first().contains(QStringLiteral("\tconnected\t")), qPrintable(history.first()));

    // The SIP stack keeps nothing of its own after a call: no call history of
    // its own, no secrets; only the folder for the converted audio.
    const QStringList written = QDir(dir.filePath(QStringLiteral("sip"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // The comparison is exact: any further file or folder that the stack leaves here fails the
    // test.
    QCOMPARE(written, QStringList{QStringLiteral("audio")});
    // Nor in memory: a record of each call kept for months adds up.
    QTRY_VERIFY_WITH_TIMEOUT(!linphone_core_get_call_logs(line.sipCore()->core()), 5000);
}

void TestSipLine::keysWakeTheStack_data()
{
    // The same two rows, so each way of sending keys is also tried without timed iterations.
    connectAndDigits_data();
}

void TestSipLine::keysWakeTheStack()
{
    QFETCH(QString, method);
    // The callee stays on the line: nothing but the keys arrives during the call.
    CalleeProcess callee({QStringLiteral("--answer-after"), QStringLiteral("0.3"), QStringLiteral("--dtmf"), method,
                          QStringLiteral("--keys"), QStringLiteral("1@0.5,9@1,#@1,*@1.8"),
                          QStringLiteral("--hangup-after"), QStringLiteral("60")});
    QVERIFY2(callee.port(), qPrintable(callee.errors()));
    QTemporaryDir dir;
    SipLine line(SipAccount{}, dir.path());
    EventLog log(&line);
    line.setEvents(&log);
    const KeyMethods methods(line);
    // Once the call is up, no timed iteration comes any more: a key is taken
    // only if its arrival wakes the stack (the media thread for RFC 4733, the
    // SIP socket for INFO).
    connect(&log, &EventLog::connectedNow, this, [&] { line.sipCore()->setCallIterateMs(3600 * 1000); });
    line.DialNumber(callee.uri());
    QTRY_VERIFY_WITH_TIMEOUT(log.connected, 10000);
    QVERIFY(line.sipCore()->watchesSipSocket());
    // 3600 * 1000 ms is one hour, far beyond the 10 s wait below, so no timer can bring in a key
    // in time and hide a missing wake-up.
    QCOMPARE(line.sipCore()->iterateIntervalMs(), 3600 * 1000);
    QTRY_COMPARE_WITH_TIMEOUT(log.digits, QStringLiteral("19#*"), 10000);
    QCOMPARE(methods, KeyMethods::all(keyMethod(method), 4));
    QVERIFY(line.sipCore()->mediaOverrideReached());
    // The call is still up, so the keys were taken during it and not swept up by its end.
    QVERIFY(!line.CallAborted());
    line.AbortCall();
    const QJsonObject summary = callee.finish();
    QCOMPARE(summary[QStringLiteral("digitsSent")].toString(), QStringLiteral("19#*"));
    QCOMPARE(summary[QStringLiteral("hungUpBy")].toString(), QStringLiteral("caller"));
}

void TestSipLine::refusals_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("history");
    // The reason phrases are the callee's own, as its stack sends them.
    QTest::newRow("busy is retried") << 486 << 3 << QStringLiteral("Busy (SIP 486 Busy here)") << QStringLiteral("busy");
    // 480 is retried like 486 although it shows as "Disconnected" and is recorded as "no answer":
    // the retry does not hang on the Busy status.
    QTest::newRow("unavailable is retried") << 480 << 3 << QStringLiteral("Disconnected (SIP 480 Temporarily unavailable)") << QStringLiteral("no answer");
    QTest::newRow("declined gives up") << 603 << 1 << QStringLiteral("Disconnected (SIP 603 Decline)") << QStringLiteral("refused");
    QTest::newRow("not found gives up") << 404 << 1 << QStringLiteral("Disconnected (SIP 404 Not found)") << QStringLiteral("refused");
    QTest::newRow("forbidden gives up") << 403 << 1 << QStringLiteral("Disconnected (SIP 403 Forbidden)") << QStringLiteral("refused");
}

void TestSipLine::refusals()
{
    QFETCH(int, code);
    QFETCH(int, attempts);
    QFETCH(QString, status);
    QFETCH(QString, history);
    // The callee stays for one call more than expected, so a wrong retry shows.
    CalleeProcess callee({QStringLiteral("--refuse"), QString::number(code), QStringLiteral("--calls"),
                          QString::number(attempts + 1), QStringLiteral("--exit-after"), QStringLiteral("6")});
    QVERIFY2(callee.port(), qPrintable(callee.errors()));
    QTemporaryDir dir;
    SipLine line(SipAccount{}, dir.path());
    // Three attempts have two waits between them, here 2 × 300 ms = 0.6 s, which fits well into
    // the callee's 6 s.
    line.setRetryWaitMs(300);
    EventLog log(&line);
    line.setEvents(&log);
    line.DialNumber(callee.uri());
    // The fail event closes the whole series, not each attempt: three busy answers still give one
    // fail. Waiting for it therefore also waits for the retries.
    QTRY_COMPARE_WITH_TIMEOUT(log.fails, 1, 15000);
    QCOMPARE(line.CallProgress(), LINECALLSTATE_IDLE);
    // Each attempt reports anew from its first status on. A busy number gives three first
    // statuses, three Busy statuses and a single fail at the end.
    QCOMPARE(log.firsts, attempts);
    QCOMPARE(log.events.count(status), attempts);
    QCOMPARE(log.events.last(), QStringLiteral("fail"));

    // The callee's count is independent of the line's log: with 3 attempts expected it is ready
    // for 4 calls, and a needless retry shows up as 4.
    const QJsonObject summary = callee.finish();
    QCOMPARE(summary[QStringLiteral("calls")].toInt(), attempts);
    const QStringList lines = historyLines(dir.path());
    // The history holds one record for each attempt, not one for each number dialled.
    QCOMPARE(lines.size(), attempts);
    for (const QString &l : lines)
        QVERIFY2(l.contains(u'\t' + callee.uri() + u'\t' + history + u'\t'), qPrintable(l));
}

void TestSipLine::playWaveAndSpeechHeard_data()
{
    // The line offers G.711 first; Opus only when the callee has nothing else.
    QTest::addColumn<QStringList>("calleeArgs");
    QTest::addColumn<QString>("codec");
    QTest::newRow("G.711") << QStringList() << QStringLiteral("PCMU");
    QTest::newRow("Opus") << QStringList{QStringLiteral("--codec"), QStringLiteral("opus")} << QStringLiteral("opus");
}

// Plays a file and then speech into one call and measures the callee's recording, so the whole
// path of conversion, codec and network is covered. The play times and the measured windows belong
// together: when one moves, so must the other.
void TestSipLine::playWaveAndSpeechHeard()
{
    QFETCH(QStringList, calleeArgs);
    QFETCH(QString, codec);
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("heard.wav"));
    const QString tone = dir.filePath(QStringLiteral("tone.wav"));
    // Stereo at 44100 Hz and, below, mono at 22050 Hz: neither fits the 8000 Hz mono of PCMU, so
    // both files must be converted before they can be heard.
    writeTone(tone, 44100, 2, 0.5);
    const QString speech = dir.filePath(QStringLiteral("speech.wav"));
    writeTone(speech, 22050, 1, 0.5, 600);
    const QString text = dir.filePath(QStringLiteral("text.wav"));
    {
        // The inner scope closes the file, so its bytes are on disk before the line reads it. It
        // starts with RIFF like a real wave file; a check of the first four bytes alone would let
        // it through.
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("RIFF but not really a wave file");
    }

    CalleeProcess callee(QStringList{QStringLiteral("--answer-after"), QStringLiteral("0.2"), QStringLiteral("--record"), record,
                                     QStringLiteral("--hangup-after"), QStringLiteral("4")} + calleeArgs);
    QVERIFY2(callee.port(), qPrintable(callee.errors()));
    SipLine line(SipAccount{}, dir.path());
    EventLog log(&line);
    line.setEvents(&log);
    QStringList errors;
    QList<TPlaybackState> states;
    // The lambdas hold the test's locals by reference. The timers fire inside the waits below and
    // have the line as context, so they do not outlive it.
    connect(&log, &EventLog::connectedNow, this, [&] {
        for (const QString &bad : {dir.filePath(QStringLiteral("missing.wav")), text}) {
            // Each bad file must fail in the PlayWave call itself and leave the line usable: the
            // tone is played on the same call a second later.
            try {
                line.PlayWave(bad);
            } catch (const ETapiWaveFail &e) {
                errors << e.message();
            }
        }
        QTimer::singleShot(1000, &line, [&] {
            line.PlayWave(tone);
            states << line.PlaybackState();
        });
        QTimer::singleShot(2500, &line, [&] {
            // The sink is looked up at the moment of use, as it is null once the call has ended.
            // In that case the state is still noted, and the missing speech shows in the
            // recording.
            AudioSink *sink = line.audioSink(line.LineWaveOutId());
            if (sink)
                sink->startSpeech(QStringLiteral("hello"), speech);
            states << line.PlaybackState();
        });
    });
    line.DialNumber(callee.uri());
    QTRY_VERIFY_WITH_TIMEOUT(log.connected, 10000);
    QCOMPARE(errors.size(), 2);
    QVERIFY2(errors.at(0).contains(QStringLiteral("ファイルがありません")), qPrintable(errors.at(0)));
    QVERIFY2(errors.at(1).contains(QStringLiteral("text.wav")), qPrintable(errors.at(1)));
    QTRY_COMPARE_WITH_TIMEOUT(states.size(), 1, 5000);
    QCOMPARE(states.first(), psPlaying);
    // The device reports the file's end by itself.
    QTRY_COMPARE_WITH_TIMEOUT(line.PlaybackState(), psIdle, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(states.size(), 2, 5000);
    QCOMPARE(states.at(1), psIdle); // speech does not make the wave state busy

    const QJsonObject summary = callee.finish();
    QVERIFY(summary[QStringLiteral("recordSeconds")].toDouble() > 3.5);
    QCOMPARE(summary[QStringLiteral("codec")].toString(), codec);
    // Tone at 1.0 s to 1.5 s, speech at 2.5 s to 3.0 s after the answer; silence around.
    QVERIFY2(rms(record, 0.2, 0.8) < Quiet, qPrintable(QString::number(rms(record, 0.2, 0.8))));
    // The window lies inside the tone's 1.0 s to 1.5 s, with 0.15 s to spare at the start and 0.1
    // s at the end, so a small delay on the way does not spoil the level. The speech window is set
    // in by the same amounts.
    QVERIFY2(rms(record, 1.15, 1.4) > Heard, qPrintable(QString::number(rms(record, 1.15, 1.4))));
    QVERIFY2(rms(record, 1.8, 2.3) < Quiet, qPrintable(QString::number(rms(record, 1.8, 2.3))));
    QVERIFY2(rms(record, 2.65, 2.9) > Heard, qPrintable(QString::number(rms(record, 2.65, 2.9))));
    QVERIFY2(rms(record, 3.3, 3.8) < Quiet, qPrintable(QString::number(rms(record, 3.3, 3.8))));
}

void TestSipLine::digitDuringWave_data()
{
    QTest::addColumn<bool>("digitStopsWave");
    QTest::newRow("key stops the file") << true;
    QTest::newRow("key ignored while the file plays") << false;
}

void TestSipLine::digitDuringWave()
{
    QFETCH(bool, digitStopsWave);
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("heard.wav"));
    const QString tone = dir.filePath(QStringLiteral("long.wav"));
    // 3 s of tone from the connect on: it is playing when the key comes at 1 s and, if not
    // stopped, still playing at 2.8 s, where the last window ends.
    writeTone(tone, 8000, 1, 3.0);
    CalleeProcess callee({QStringLiteral("--answer-after"), QStringLiteral("0.2"), QStringLiteral("--record"), record,
                          QStringLiteral("--keys"), QStringLiteral("5@1"), QStringLiteral("--hangup-after"), QStringLiteral("4")});
    QVERIFY2(callee.port(), qPrintable(callee.errors()));
    SipLine line(SipAccount{}, dir.path());
    line.SetDigitStopsWave(digitStopsWave);
    EventLog log(&line);
    line.setEvents(&log);
    connect(&log, &EventLog::connectedNow, this, [&] { line.PlayWave(tone); });
    line.DialNumber(callee.uri());
    QTRY_VERIFY_WITH_TIMEOUT(line.CallAborted(), 15000);
    const QJsonObject summary = callee.finish();
    // The key was sent in both rows, so the empty digit list expected below means that the line
    // ignored it, not that nobody pressed it.
    QCOMPARE(summary[QStringLiteral("digitsSent")].toString(), QStringLiteral("5"));

    if (digitStopsWave) {
        QCOMPARE(log.digits, QStringLiteral("5"));
        // The wave is already idle when the digit is reported, so a program can start its next
        // file straight from the digit event.
        QCOMPARE(log.stateAtDigit, QList<TPlaybackState>{psIdle});
        QVERIFY2(rms(record, 0.3, 0.9) > Heard, "the file played before the key");
        // The window opens 0.5 s after the key, which leaves time for audio already under way to
        // run out. The other row measures the same window and expects the opposite.
        QVERIFY2(rms(record, 1.5, 2.8) < Quiet, "the file stopped at the key");
    } else {
        QCOMPARE(log.digits, QString());
        QVERIFY2(rms(record, 1.5, 2.8) > Heard, "the file played on");
    }
}

void TestSipLine::portTakenRefusesEveryNumber()
{
    // Another program holds the line's SIP port: the stack starts all the
    // same, and would fail every call without a word of why.
    const HeldUdpPort held;
    // The port stays held until the test ends, so both the start and the later dial find it taken.
    QVERIFY(held.port() > 0);
    QTemporaryDir dir;
    SipAccount account;
    account.localPort = held.port();
    SipLine line(account, dir.path());
    // The second part is the system's own text for EADDRINUSE. It is fetched at run time because
    // its wording depends on the locale.
    const QString reason = QStringLiteral("SIP 回線がポート %1/UDP で待ち受けできません: %2")
                               .arg(held.port())
                               .arg(QString::fromLocal8Bit(std::strerror(EADDRINUSE)));
    // This has to stand before the call that logs the warning. It is a check too: Qt Test fails
    // the test if the message never comes.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("the SIP line cannot start: ") + reason));
    QVERIFY(!line.start());
    QCOMPARE(line.startError(), reason);
    // A failed start leaves no core behind, so sipCore() may be used only after a start that
    // succeeded.
    QVERIFY(!line.sipCore());

    // Each number is refused with the reason, and nothing is retried.
    EventLog log(&line);
    line.setEvents(&log);
    line.SetSelectedDevice(QString());
    // The dial logs a warning of its own, with the reason kept from the start.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("cannot dial: ") + reason));
    line.DialNumber(QStringLiteral("sip:100@127.0.0.1:5062"));
    QCOMPARE(log.events, (QStringList{QStringLiteral("first Dial tone"), QStringLiteral("Disconnected (%1)").arg(reason),
                                      QStringLiteral("fail")}));
    QCOMPARE(line.CallProgress(), LINECALLSTATE_IDLE);
    const QStringList history = historyLines(dir.path());
    QCOMPARE(history.size(), 1);
    // The record says "failed", not "refused" as for a bad number: the trouble lies with the line,
    // not with what was dialled.
    QVERIFY2(history.first().contains(QStringLiteral("\tfailed\t")), qPrintable(history.first()));
}

void TestSipLine::noAudioIsToldAsSuch()
{
    // The callee answers and then falls silent (its process stopped): the
    // stack ends the call when no audio has come for its time-out, with a
    // 503 that nobody sent. The line says what happened instead.
    CalleeProcess callee({QStringLiteral("--answer-after"), QStringLiteral("0.2"), QStringLiteral("--hangup-after"),
                          QStringLiteral("30")});
    QVERIFY2(callee.port(), qPrintable(callee.errors()));
    QTemporaryDir dir;
    SipLine line(SipAccount{}, dir.path());
    EventLog log(&line);
    line.setEvents(&log);
    // The line is started by hand because the time-out is set on the core, which must exist before
    // the dial.
    QVERIFY(line.start());
    linphone_core_set_nortp_timeout(line.sipCore()->core(), 2);
    line.DialNumber(callee.uri());
    QTRY_VERIFY_WITH_TIMEOUT(log.connected, 10000);
    // SIGSTOP freezes the process without closing its sockets or letting it hang up, so silence is
    // the only sign the line gets.
    QVERIFY(::kill(pid_t(callee.pid()), SIGSTOP) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(line.CallAborted(), 15000);
    ::kill(pid_t(callee.pid()), SIGCONT);
    // The 2 in the message is the time-out set above; change one and the other must follow.
    QCOMPARE(log.events.last(), QStringLiteral("Disconnected (連絡相手から 2 秒間音声が届きませんでした)"));
    QVERIFY2(!log.events.join(u'|').contains(QStringLiteral("503")), qPrintable(log.events.join(u'|')));
    // The call had been connected, so its end is a disconnect and not a failed dial.
    QCOMPARE(log.fails, 0);
    // The callee has been resumed by now; while stopped it could neither write its summary nor
    // exit.
    callee.finish(5000);
}

// Gives the tests a QCoreApplication, whose event loop serves timers and sockets, without needing
// a display.
QTEST_GUILESS_MAIN(TestSipLine)
#include "tst_sipline.moc"
