/*
 * Runs the call engine against a simulated telephone line and compares complete job logs, exit
 * codes, speech, mail and history with what is expected. A rig holds the context, engine, line and
 * speech; prepare() gives it short sound files and messages, queueJob() supplies the job, and
 * CallQueueItem() returns once its numbers are dealt with. A callee's behaviour is scripted in the
 * number itself, while operator actions are scheduled beforehand and run inside the call's waits.
 * The tests share a clock fixed at one moment and the program's current language, so a test that
 * changes the language sets it back to Japanese.
 */
#include "noticemail.h"
#include "simfixture.h"
#include "firstrunsettings.h"
#include "language.h"
#include <limits>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {
// These texts are compared with the engine's log as complete lines, so a change of wording in the
// program, even of one punctuation mark, must be made here too.
const QString Last = QStringLiteral("Last Status Message");
const QString TimedOut = QStringLiteral("制限時間内に、受話が確認できませんでした。");
const QString CanceledLine = QStringLiteral("連絡者がキャンセルしました");
const QString MainSpeech = QStringLiteral("本日の点検は午後三時からです");

// The five lines an attempt logs up to the ringing: the heading, the dial line, the first status
// and two call states. A scenario appends what follows. A retry after a busy tone repeats just the
// last three, so those rows spell them out.
QStringList dialed(const QString &number)
{
    return {"==== " + number + " ====", "[" + number + "]にダイヤルしています。", "First Status Message",
            "通話状態: dialing", "通話状態: ringing"};
}
QString play(const QString &what) { return "'" + what + "'を再生しています"; }
// Ends a number whose callee did not get past the ready message. A logged key 1 is not enough by
// itself: in voiceMustBePhoneOptimized the 1 arrives without a ready state, and the number still
// ends with this line.
QString notContacted(const QString &number) { return "'" + number + "'と連絡がとれませんでした"; }
// A callee who answered and pressed 1 was reached, even without 9 #.
QString answeredNotStopped(const QString &number) { return "'" + number + "'は応答しましたが、9と#で停止されませんでした"; }
QString stoppedLine(const QString &number) { return "連絡相手'" + number + "'が繰り返しを停止しました"; }
QString missing(const QString &file) { return "音声ファイル'" + file + "'が見つかりません"; }
QString callError(const QString &message) { return "コール中に例外が発生しました[" + message + "]"; }
// A list of one line, so that a key can be chained with + between the other parts of an expected
// log.
QStringList key(QChar k) { return {keyLine(k)}; }
// The reason stays in English inside the translated sentence, because it is the line's own word,
// such as busy with code 486 or declined with code 603.
QString lineEnded(const char *reason, int code)
{
    return QStringLiteral("回線が呼び出しを終了しました (%1, コード %2)").arg(QLatin1String(reason)).arg(code);
}

// What the operator does in a scenario. Cancel makes the job end with jeCaller; HangUp drops the
// current call but leaves the exit code as the callee's keys set it, and the next number is still
// called.
enum class Action { None, Cancel, HangUp };

// A mailer that records what it was asked to send.
struct FakeMailer : NoticeMailer
{
    struct Mail { QString recipients, text; };
    QList<Mail> sent;
    QString error;
    // Records the mail and then calls done before returning, so a test can inspect both the mail
    // and its effect on the log as soon as CallQueueItem() is back. A test sets error beforehand
    // to play a refusing server.
    void SendEndingNotice(const TJobProp &, const QString &recipients, const QString &text, Done done) override
    {
        sent.append({recipients, text});
        done(error);
    }
};

// Voices with languages and the telephone flag, and nothing to say.
struct FakeVoices : SpeechEngine
{
    struct Voice { bool phone; QStringList languages; };
    QList<Voice> voices;
    // Each voice: "p" made for the telephone or "-" not, then its languages.
    explicit FakeVoices(const QStringList &spec)
    {
        // The second character is a separator, so the languages start at position 2: "p en-029 en"
        // gives a telephone voice with the languages en-029 and en.
        for (const QString &v : spec)
            voices.append({v.startsWith(u'p'), v.mid(2).split(u' ')});
    }
    int VoiceCount() const override { return int(voices.size()); }
    // The name is the index as text, which lets the first-run test recognise the voice stored in
    // the settings: "2" is the third voice of its list.
    QString VoiceName(int index) const override { return QString::number(index); }
    int CurrentVoice() const override { return 0; }
    void SetCurrentVoice(int) override {}
    bool IsPhoneOptimized(int index) const override { return voices.at(index).phone; }
    QStringList VoiceLanguages(int index) const override { return voices.at(index).languages; }
    void Speak(const QString &) override {}
    void StopSpeaking() override {}
    bool Speaking() const override { return false; }
    void SetAudioOutput(int) override {}
};
} // namespace

// addColumn and QFETCH carry values in QVariant, which needs the type declared. The macro must
// stand outside a namespace, hence its place after the anonymous one closes.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Language)

class TestCallEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test calls a slot ending in _data first and then runs the slot of the same name once per
    // row, so the column names and types in the pair must agree exactly.
    void scenario_data();
    void scenario();
    void calleeHearsWhatIsPlayed();
    void speechReachesTheCallee();
    void voiceMustBePhoneOptimized();
    void voiceNameIsMatchedExactly();
    void speechLinesSkippedWithoutSpeech();
    void unreadableWaveEndsTheCall();
    void missingWaveFileIsLoggedNeverSpoken_data();
    void missingWaveFileIsLoggedNeverSpoken();
    void dialString_data();
    void dialString();
    void fullWidthNumberDialledAsAscii();
    void expandPlaceholders_data();
    void expandPlaceholders();
    void messageTextLines_data();
    void messageTextLines();
    void endingNotice_data();
    void endingNotice();
    void mailerErrorIsLogged();
    void dialErrorPassesOut();
    void emptyNumberListCallsNothing();
    void keyWithoutCallChangesNothing();
    void answerTimerInterval_data();
    void answerTimerInterval();
    void historyHasOneLinePerAttempt();
    void everyCallEndsAtTheLengthLimit_data();
    void everyCallEndsAtTheLengthLimit();
    void historyLineCutShortIsTakenBack();
    void firstPhoneVoice_data();
    void firstPhoneVoice();
    void logLinesInTheRunsLanguage();
    void firstRunSettingsInTheProgramsLanguage_data();
    void firstRunSettingsInTheProgramsLanguage();

private:
    // A rig with the WAV fixtures and the settings' messages in place.
    void prepare(CallRig &rig, bool useSapi = false);
    QString subst(QString text) const;
    QStringList subst(const QStringList &list) const;

    // The fixed time that the installed clock returns. Expected time stamps are built from it, and
    // logMessages() receives it along with the log.
    TDateTime m_now = 0;
    // Maps placeholders such as <R> to the paths of the current rig's files. The data slots run
    // before a rig exists, so their rows can name the files only through these tokens.
    QMap<QString, QString> m_tokens;
};

void TestCallEngine::initTestCase()
{
    // With the clock standing still, every log line, mail and history entry in a test carries the
    // same predictable stamp, 09:30:00 on 1 May 2026. Durations are not taken from this clock:
    // QElapsedTimer and the simulated line measure their own.
    m_now = toTDateTime(QDateTime(QDate(2026, 5, 1), QTime(9, 30, 0)));
    setClock([this] { return m_now; });
}

void TestCallEngine::cleanupTestCase()
{
    // The installed function captures this, so it has to be taken out before the test object is
    // destroyed.
    setClock({});
}

void TestCallEngine::prepare(CallRig &rig, bool useSapi)
{
    // Simulated durations: long enough that the keys of the scripts fall
    // clearly inside one line or another.
    const struct { const char *token, *name; double seconds; } files[] = {
        {"<R>", "ready.wav", 1.0}, {"<M>", "main.wav", 1.5}, {"<S>", "stopped.wav", 1.0},
        {"<ON>", "onhook.wav", 1.0}, {"<TO>", "timeover.wav", 1.0}, {"<CA>", "cancel.wav", 0.5},
    };
    // The test object outlives the rigs, so paths left from an earlier rig must go before the new
    // ones are entered.
    m_tokens.clear();
    // The files are really written, with the lengths given, because the callee's scripted keys are
    // timed against them. Changing a length moves the keys into other messages: a 1 at 1.5 s hits
    // the second ready message only because the first lasts 1.0 s.
    for (const auto &f : files) {
        const QString path = rig.file(QString::fromLatin1(f.name));
        QVERIFY(writeWav(path, f.seconds));
        m_tokens.insert(QString::fromLatin1(f.token), path);
    }
    // Not a file but a sentence to be spoken. A scenario whose main message holds this token has
    // to switch speech on, which it does through the useSapi argument.
    m_tokens.insert("<SP>", MainSpeech);
    // These three messages belong to the settings, whereas the ready, main and stopped messages
    // are set on the job by the test itself. The tokens must already be filled, or the settings
    // would receive the bare placeholders.
    rig.ctx.Config.OnHookMessage = subst("<ON>");
    rig.ctx.Config.TimeoverMessage = subst("<TO>");
    rig.ctx.Config.CanceledMessage = subst("<CA>");
    rig.ctx.Config.UseSAPI = useSapi;
}

QString TestCallEngine::subst(QString text) const
{
    // The order of replacement does not matter: the closing bracket keeps <S> from matching inside
    // <SP>, and no token contains another.
    for (auto it = m_tokens.cbegin(); it != m_tokens.cend(); ++it)
        text.replace(it.key(), it.value());
    return text;
}

QStringList TestCallEngine::subst(const QStringList &list) const
{
    QStringList out;
    for (const QString &line : list)
        out.append(subst(line));
    return out;
}

void TestCallEngine::scenario_data()
{
    QTest::addColumn<QStringList>("numbers");
    // The answer time-out in seconds; 0 means that no timer is started.
    QTest::addColumn<int>("offHook");
    QTest::addColumn<QString>("main");      // lines separated by '|'
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("trigger");   // "<token>": when the callee starts hearing it; "at:s": seconds after the dial
    // The complete log from the first line to the last, with tokens still in it. An extra, missing
    // or reordered line fails the row.
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("exitCode");

    const QString R = "<R>", M = "<M>", S = "<S>", ON = "<ON>", TO = "<TO>", CA = "<CA>";
    const auto none = Action::None;

    {
        // The ready message plays from 0 to 1.0 s and again until the 1 at 1.5 s. The main message
        // is cut by the 9 at 2.5 s, its second play by the # at 3.5 s, and the stopped message
        // then plays in full.
        const QString n = "sim:answer=0.2;keys=1@1.5,9@2.5,#@3.5";
        QTest::newRow("stop: 1, 9, # during the main message")
            << QStringList{n} << 30 << M << none << QString()
            << dialed(n) + QStringList{Last, play(R), play(R)} + key('1') + QStringList{play(M)} + key('9')
                   + QStringList{play(M)} + key('#') + QStringList{play(S), stoppedLine(n)}
            << int(jeReceiver);
    }
    {
        // With the answer at 0.5 s and a ready message of 1.0 s, a time-out of 2 s leaves room for
        // a second play to begin but not a third. The time-over message follows and the exit code
        // stays jeNone.
        const QString n = "sim:answer=0.5";
        QTest::newRow("no key: ready repeats until the time-out")
            << QStringList{n} << 2 << M << none << QString()
            << dialed(n) + QStringList{Last, play(R), play(R), TimedOut, play(TO), notContacted(n)}
            << int(jeNone);
    }
    {
        // The 1 at 0.5 s cuts the ready message; the main message of 1.5 s then runs to about 2.0
        // s and again to about 3.5 s. Having heard it without stopping the job does not count as
        // jeReceiver.
        const QString n = "sim:answer=0.2;keys=1@0.5";
        QTest::newRow("two plays of the main message end with the on-hook message")
            << QStringList{n} << 30 << M << none << QString()
            << dialed(n) + QStringList{Last, play(R)} + key('1') + QStringList{play(M), play(M), play(ON), answeredNotStopped(n)}
            << int(jeNone);
    }
    {
        // The second play of the main message runs from about 2.0 s to 3.5 s, so the * at 2.5 s
        // falls inside it. The count of two plays starts afresh, giving four play lines before the
        // on-hook message.
        const QString n = "sim:answer=0.2;keys=1@0.5,*@2.5";
        QTest::newRow("* in the second play starts two more plays")
            << QStringList{n} << 30 << M << none << QString()
            << dialed(n) + QStringList{Last, play(R)} + key('1') + QStringList{play(M), play(M)} + key('*')
                   + QStringList{play(M), play(M), play(ON), answeredNotStopped(n)}
            << int(jeNone);
    }
    {
        // The 9 at 1 s cuts the first play but does not itself stop anything. The second play runs
        // to its end without a #, so the call closes as if the 9 had not been pressed.
        const QString n = "sim:answer=0.2;keys=1@0.5,9@1";
        QTest::newRow("9 and nothing more: on-hook after the second play")
            << QStringList{n} << 30 << M << none << QString()
            << dialed(n) + QStringList{Last, play(R)} + key('1') + QStringList{play(M)} + key('9')
                   + QStringList{play(M), play(ON), answeredNotStopped(n)}
            << int(jeNone);
    }
    {
        // The 9 cuts the first play at 1 s and the 5 cuts the second at 1.5 s. Unlike *, the 5
        // grants no new plays, so the on-hook message starts at once. The # at 2.2 s falls within
        // that message and is logged without effect.
        const QString n = "sim:answer=0.2;keys=1@0.5,9@1,5@1.5,#@2.2";
        QTest::newRow("9, 5, #: the 5 returns to the main message, # is ignored")
            << QStringList{n} << 30 << M << none << QString()
            << dialed(n) + QStringList{Last, play(R)} + key('1') + QStringList{play(M)} + key('9')
                   + QStringList{play(M)} + key('5') + QStringList{play(ON)} + key('#') + QStringList{answeredNotStopped(n)}
            << int(jeNone);
    }
    {
        // The main message has three lines here so that 9, 9 and # each find a line to cut. The
        // second 9 keeps the stop request alive, where another key would have withdrawn it.
        const QString n = "sim:answer=0.2;keys=1@0.5,9@1,9@1.3,#@1.6";
        QTest::newRow("9, 9, #: stop confirmed")
            << QStringList{n} << 30 << (M + "|" + M + "|" + M) << none << QString()
            << dialed(n) + QStringList{Last, play(R)} + key('1') + QStringList{play(M)} + key('9')
                   + QStringList{play(M)} + key('9') + QStringList{play(M)} + key('#')
                   + QStringList{play(S), stoppedLine(n)}
            << int(jeReceiver);
    }
    {
        // 9 arrives together with 1: the loop finds csStopKey and waits; the
        // answer timer (2 s) no longer runs, so # at 3 s still counts.
        const QString n = "sim:answer=0.2;keys=1@0.5,9@0.5,#@3";
        QTest::newRow("9 before the main message starts: wait for #")
            << QStringList{n} << 2 << M << none << QString()
            << dialed(n) + QStringList{Last, play(R)} + key('1') + key('9') + key('#') + QStringList{play(S), stoppedLine(n)}
            << int(jeReceiver);
    }
    {
        // The 9 comes before the main message has played, and the 3 withdraws it at 1 s. The main
        // message then gets its full two plays, so nothing was used up while waiting.
        const QString n = "sim:answer=0.2;keys=1@0.5,9@0.5,3@1";
        QTest::newRow("9 before the main message starts, then another key: main again")
            << QStringList{n} << 30 << M << none << QString()
            << dialed(n) + QStringList{Last, play(R)} + key('1') + key('9') + key('3')
                   + QStringList{play(M), play(M), play(ON), answeredNotStopped(n)}
            << int(jeNone);
    }
    {
        // The callee would ring for 30 s; the operator hangs up 3 s after the dial. No time-over
        // message is logged, and the expected log goes from the ringing straight to the closing
        // line.
        const QString n = "sim:noanswer=30";
        QTest::newRow("time-out 0: an unanswered call waits for the operator")
            << QStringList{n} << 0 << M << Action::HangUp << "at:3"
            << dialed(n) + QStringList{notContacted(n)} << int(jeNone);
    }
    {
        // The ready message is cut during its second play, at 1.5 s. The disconnected state with
        // its reason is logged before the closing line, and there is no time-over message because
        // nobody is left to hear it.
        const QString n = "sim:answer=0.2;hangup=1.5";
        QTest::newRow("callee hangs up")
            << QStringList{n} << 30 << M << none << QString()
            << dialed(n) + QStringList{Last, play(R), play(R), "通話状態: disconnected (連絡相手が電話を切りました)", notContacted(n)}
            << int(jeNone);
    }
    // The operator cancels.
    {
        // A cancel while a message of the normal course plays is announced to the callee: the
        // cancel message follows, then the log line, and the exit code becomes jeCaller.
        const QString n = "sim:answer=0.2";
        QTest::newRow("cancel during the ready message")
            << QStringList{n} << 30 << M << Action::Cancel << R
            << dialed(n) + QStringList{Last, play(R), play(CA), CanceledLine} << int(jeCaller);
    }
    {
        const QString n = "sim:answer=0.2;keys=1@0.5";
        QTest::newRow("cancel during the main message")
            << QStringList{n} << 30 << M << Action::Cancel << M
            << dialed(n) + QStringList{Last, play(R)} + key('1') + QStringList{play(M), play(CA), CanceledLine}
            << int(jeCaller);
        QTest::newRow("cancel during spoken main message")
            << QStringList{n} << 30 << "<SP>" << Action::Cancel << "<SP>"
            << dialed(n) + QStringList{Last, play(R)} + key('1') + QStringList{play("<SP>"), play(CA), CanceledLine}
            << int(jeCaller);
        QTest::newRow("cancel during the on-hook message")
            << QStringList{n} << 30 << M << Action::Cancel << ON
            << dialed(n) + QStringList{Last, play(R)} + key('1') + QStringList{play(M), play(M), play(ON), play(CA), CanceledLine}
            << int(jeCaller);
    }
    {
        // The keys have already confirmed the stop when the operator cancels. The cancel wins all
        // the same: the exit code is jeCaller and stoppedLine() is missing. Compare the hang-up at
        // the same moment further down, where the stop stands.
        const QString n = "sim:answer=0.2;keys=1@0.5,9@1,#@1.2";
        QTest::newRow("cancel during the stopped message: cut, no cancel message")
            << QStringList{n} << 30 << M << Action::Cancel << S
            << dialed(n) + QStringList{Last, play(R)} + key('1') + QStringList{play(M)} + key('9') + QStringList{play(M)}
                   + key('#') + QStringList{play(S), CanceledLine}
            << int(jeCaller);
    }
    {
        // The time-over message is itself a farewell, so a cancel cuts it without adding the
        // cancel message. The canceled line takes the place of notContacted().
        const QString n = "sim:answer=0.5";
        QTest::newRow("cancel during the time-over message: cut, no cancel message")
            << QStringList{n} << 2 << M << Action::Cancel << TO
            << dialed(n) + QStringList{Last, play(R), play(R), TimedOut, play(TO), CanceledLine} << int(jeCaller);
    }
    {
        // At 0.5 s the callee, who answers at 2 s, is still being rung. There is nobody to play
        // the cancel message to, so the log has neither a status after the ringing nor a play
        // line.
        const QString n = "sim:answer=2";
        QTest::newRow("cancel before the answer: hung up at once")
            << QStringList{n} << 30 << M << Action::Cancel << "at:0.5"
            << dialed(n) + QStringList{CanceledLine} << int(jeCaller);
    }
    // The operator hangs up: no message follows, the exit code stays.
    {
        // The hang-up cuts the message, and no time-over message follows although the callee did
        // not press a key.
        const QString n = "sim:answer=0.2";
        QTest::newRow("hang up during the ready message")
            << QStringList{n} << 30 << M << Action::HangUp << R
            << dialed(n) + QStringList{Last, play(R), notContacted(n)} << int(jeNone);
    }
    {
        const QString n = "sim:answer=0.2;keys=1@0.5";
        QTest::newRow("hang up during the main message")
            << QStringList{n} << 30 << M << Action::HangUp << M
            << dialed(n) + QStringList{Last, play(R)} + key('1')
                   // The hang-up does not interrupt the list: its second play
                   // finds the call gone.
                   + QStringList{play(M), play(M), callError("'" + M + "'を再生する通話がありません"), answeredNotStopped(n)}
            << int(jeNone);
        QTest::newRow("hang up during the on-hook message")
            << QStringList{n} << 30 << M << Action::HangUp << ON
            << dialed(n) + QStringList{Last, play(R)} + key('1') + QStringList{play(M), play(M), play(ON), answeredNotStopped(n)}
            << int(jeNone);
    }
    {
        // The # at 1.2 s has set jeReceiver before the stopped message begins, so dropping the
        // call during that message changes neither the exit code nor the closing line.
        const QString n = "sim:answer=0.2;keys=1@0.5,9@1,#@1.2";
        QTest::newRow("hang up during the stopped message: the stop stands")
            << QStringList{n} << 30 << M << Action::HangUp << S
            << dialed(n) + QStringList{Last, play(R)} + key('1') + QStringList{play(M)} + key('9') + QStringList{play(M)}
                   + key('#') + QStringList{play(S), stoppedLine(n)}
            << int(jeReceiver);
    }
    {
        const QString n = "sim:answer=0.5";
        QTest::newRow("hang up during the time-over message")
            << QStringList{n} << 2 << M << Action::HangUp << TO
            << dialed(n) + QStringList{Last, play(R), play(R), TimedOut, play(TO), notContacted(n)} << int(jeNone);
    }
    // What the line does.
    {
        // The busy attempt and the retry belong to one number, so the heading and the dial line
        // appear once, and the retry starts again at the first status. The callee's key times then
        // apply to the answered call.
        const QString n = "sim:busy=1;answer=0.2;keys=1@0.5";
        QTest::newRow("busy once, answered on the retry")
            << QStringList{n} << 5 << M << none << QString()
            << dialed(n) + QStringList{"通話状態: busy", "通話状態: disconnected (話し中)", "First Status Message",
                                       "通話状態: dialing", "通話状態: ringing", Last, play(R)}
                   + key('1') + QStringList{play(M), play(M), play(ON), answeredNotStopped(n)}
            << int(jeNone);
    }
    {
        const QString n = "sim:busy";
        // The expected log holds this pair three times with two restarts between them. The failure
        // lines come after the third attempt alone, so busy tones that are followed by a retry do
        // not count as a failed line.
        const QStringList busyAttempt = {"通話状態: busy", "通話状態: disconnected (話し中)"};
        const QStringList again = {"First Status Message", "通話状態: dialing", "通話状態: ringing"};
        QTest::newRow("always busy: three attempts, then the fail event")
            << QStringList{n} << 4 << M << none << QString()
            << dialed(n) + busyAttempt + again + busyAttempt + again + busyAttempt
                   + QStringList{"TAPI failed", lineEnded("busy", 486), notContacted(n)}
            << int(jeNone);
    }
    {
        // Contrast with the busy rows: a refusal goes to the failure lines after one attempt,
        // since the callee has declined and a second ring would not be welcome.
        const QString n = "sim:refuse";
        QTest::newRow("refused: no retry")
            << QStringList{n} << 2 << M << none << QString()
            << dialed(n) + QStringList{"通話状態: disconnected (拒否されました)", "TAPI failed", lineEnded("declined", 603), notContacted(n)}
            << int(jeNone);
    }
    {
        // The unknown item makes the script invalid, so the call never reaches ringing and
        // dialed() cannot be used here. The reason from the line appears in the disconnected
        // state, and the code is 0 because no call was made.
        const QString n = "sim:answer=1;frobnicate";
        QTest::newRow("malformed script: the dial fails readably")
            << QStringList{n} << 1 << M << none << QString()
            << QStringList{"==== " + n + " ====", "[" + n + "]にダイヤルしています。", "First Status Message",
                           "通話状態: dialing",
                           "通話状態: disconnected (番号が正しくありません: unknown item 'frobnicate')", "TAPI failed",
                           lineEnded("not dialled", 0), notContacted(n)}
            << int(jeNone);
    }
    {
        // Checked again before the dial, whatever door the number came through:
        // the line never sees it, and the next number follows.
        const QString bad = "sip:x@host?Subject=a%0D%0AX-Injected:%20b", script = "sim:answer=1;\afrob", b = "sim:answer=0.2;hangup=0.5";
        QTest::newRow("no number is not dialled")
            << QStringList{bad, script, b} << 30 << M << none << QString()
            << QStringList{"==== " + bad + " ====",
                           "番号ではないのでダイヤルしません: \"" + bad + "\" is not a number: URI headers ('?…') are not allowed in a SIP address",
                           notContacted(bad), "==== " + script + " ====",
                           "番号ではないのでダイヤルしません: \"sim:answer=1;\\x07frob\" is not a number: "
                           "a script of the simulated line holds a control character",
                           notContacted(script)}
                   + dialed(b) + QStringList{Last, play(R), "通話状態: disconnected (連絡相手が電話を切りました)", notContacted(b)}
            << int(jeNone);
    }
    // Several numbers.
    {
        // The first callee hangs up, the second stops the job, and the absence of any line for the
        // third proves that a stop ends the list. The exit code is that of the stop, not of the
        // earlier failure.
        const QString a = "sim:answer=0.2;hangup=0.5", b = "sim:answer=0.2;keys=1@0.5,9@1,#@1.2", c = "sim:answer=0.2";
        QTest::newRow("stop at the second of three numbers: the third is not called")
            << QStringList{a, b, c} << 30 << M << none << QString()
            << dialed(a) + QStringList{Last, play(R), "通話状態: disconnected (連絡相手が電話を切りました)", notContacted(a)}
                   + dialed(b) + QStringList{Last, play(R)} + key('1') + QStringList{play(M)} + key('9')
                   + QStringList{play(M)} + key('#') + QStringList{play(S), stoppedLine(b)}
            << int(jeReceiver);
    }
    {
        // HangUp acts once, on the first ready message. The ready message of the second call has
        // the same path, so without the done flag in scenario() that call would be hung up too.
        const QString a = "sim:answer=0.2", b = "sim:answer=0.2;hangup=0.5";
        QTest::newRow("hang up during the first of two numbers: the second is called")
            << QStringList{a, b} << 30 << M << Action::HangUp << R
            << dialed(a) + QStringList{Last, play(R), notContacted(a)} + dialed(b)
                   + QStringList{Last, play(R), "通話状態: disconnected (連絡相手が電話を切りました)", notContacted(b)}
            << int(jeNone);
    }
}

void TestCallEngine::everyCallEndsAtTheLengthLimit_data()
{
    // The two columns combine the ways a call can last without end: an answer without a key, under
    // a huge time-out or none, and a callee who just rings.
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("offHook");
    // A job from the bus may wait for its key as long as a time-out holds;
    // the line is given back at the length limit all the same.
    QTest::newRow("answered, never acknowledged") << "sim:answer=0.2" << std::numeric_limits<int32_t>::max();
    QTest::newRow("answered, no time-out at all") << "sim:answer=0.2" << 0;
    QTest::newRow("ringing for a day") << "sim:noanswer=86400" << 0;
}

void TestCallEngine::everyCallEndsAtTheLengthLimit()
{
    QFETCH(QString, number);
    QFETCH(int, offHook);
    CallRig rig;
    prepare(rig);
    // One minute is 60 s, and at the scale of 0.01 it lasts 0.6 s of real time. The bound of 5 s
    // below leaves a slow machine plenty of room and still fails a call that waits for its callee.
    rig.ctx.Config.MaxCallMinutes = 1;
    // A minute of the engine's time lasts 0.6 s here; the callee keeps the test's scale.
    rig.engine.setTimeScale(0.01);
    TJobItem *item = rig.queueJob({number}, offHook);
    item->WaveMessages.ReadyMessage = {subst("<R>")};
    QElapsedTimer clock;
    clock.start();
    rig.engine.CallQueueItem(item);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    const QStringList log = logMessages(item->Log, m_now);
    // Only the last two lines are compared, since the number of ready messages before them depends
    // on the row: an answered callee hears several, a ringing one none.
    QCOMPARE(log.mid(log.size() - 2),
             (QStringList{QStringLiteral("通話が最大の長さ (1分) に達したので切断しました"), notContacted(number)}));
    // A limit timer left running would cut off a later call, so it must be idle once the queue
    // item has returned.
    QVERIFY(!rig.engine.CallLimit().isActive());
    QVERIFY(!rig.engine.IsCalling());
}

void TestCallEngine::scenario()
{
    QFETCH(QStringList, numbers);
    QFETCH(int, offHook);
    QFETCH(QString, main);
    QFETCH(Action, action);
    QFETCH(QString, trigger);
    QFETCH(QStringList, expected);
    QFETCH(int, exitCode);

    CallRig rig;
    // Speech is turned on just for rows whose main message is the spoken sentence. In the other
    // rows a file line played as speech would therefore be noticed.
    prepare(rig, main.contains("<SP>"));
    TJobItem *item = rig.queueJob(numbers, offHook);
    item->WaveMessages.ReadyMessage = {subst("<R>")};
    // A | separates lines of one message, so the row with three main messages gives a list of
    // three lines and not three plays.
    item->WaveMessages.MainMessage = subst(main.split(u'|'));
    item->WaveMessages.StoppedMessage = {subst("<S>")};

    // Both triggers below must be set up before CallQueueItem(), which does not return until the
    // call is over; the action then runs in the event processing of the call's waits.
    const auto act = [&rig, action] {
        if (action == Action::Cancel)
            rig.engine.RequestCancel();
        else if (action == Action::HangUp)
            rig.engine.HangUp();
    };
    if (trigger.startsWith("at:")) {
        // The text after at: is in simulated seconds. at:0.5 becomes 500 ms times the scale of the
        // simulated line, which keeps it in step with the callee's script.
        QTimer::singleShot(qRound(trigger.mid(3).toDouble() * 1000 * TestTimeScale), &rig.engine, act);
    } else if (!trigger.isEmpty()) {
        // Act once, the first time the callee starts hearing the message, as
        // the operator would from a command handled inside the call's waits.
        const QString target = subst(trigger);
        // done is a copy held by the lambda, which is why the lambda is mutable. The main and
        // ready messages are played repeatedly, and a second action would change the outcome of
        // the row.
        connect(&rig.line, &SimLine::heardStarted, &rig.engine, [&rig, act, target, done = false](const SimHeard &heard) mutable {
            if (done || heard.what != target)
                return;
            done = true;
            // Queued, so that the action runs after the line has finished announcing the playback.
            // Called directly, it would re-enter the engine in the middle of starting the message.
            QMetaObject::invokeMethod(&rig.engine, act, Qt::QueuedConnection);
        });
    }

    rig.engine.CallQueueItem(item);

    QCOMPARE(logMessages(item->Log, m_now), subst(expected));
    QCOMPARE(int(item->ExitCode), exitCode);
    // The queue item stands for a job elsewhere; its outcome must reach that parent as well.
    QCOMPARE(int(item->Parent()->ExitCode), exitCode);
    // However the call ended, the engine must be ready for the next item: no current job, idle
    // state, no answer timer waiting to fire, and nothing still playing on the line.
    QVERIFY(!rig.ctx.CurrentItem);
    QCOMPARE(rig.engine.CallState(), csIdle);
    QVERIFY(!rig.engine.IsCalling());
    QVERIFY(!rig.engine.ConnectTimer().isActive());
    QCOMPARE(rig.line.PlaybackState(), psIdle);
}

void TestCallEngine::calleeHearsWhatIsPlayed()
{
    CallRig rig;
    prepare(rig);
    const QString n = "sim:answer=0.2;keys=1@1.5,9@2.5,#@3.5";
    TJobItem *item = rig.queueJob({n});
    item->WaveMessages.ReadyMessage = {subst("<R>")};
    item->WaveMessages.MainMessage = {subst("<M>")};
    item->WaveMessages.StoppedMessage = {subst("<S>")};
    rig.engine.CallQueueItem(item);

    QCOMPARE(rig.line.calls().size(), 1);
    const SimCall &call = rig.line.calls().first();
    QVERIFY(call.answered);
    // Attempts count the dials needed for one number; without a busy tone that is one.
    QCOMPARE(call.attempts, 1);
    QCOMPARE(call.keysPressed.size(), 3);
    struct Heard { QString what; bool cut; };
    // A message is cut when a key arrives during it. The first ready message ends at 1.0 s before
    // the key at 1.5 s, and the stopped message has no key after it, so those two are heard whole.
    const QList<Heard> expected = {{"<R>", false}, {"<R>", true}, {"<M>", true}, {"<M>", true}, {"<S>", false}};
    QCOMPARE(call.heard.size(), expected.size());
    double previousStop = 0;
    for (int i = 0; i < expected.size(); ++i) {
        const SimHeard &h = call.heard.at(i);
        QCOMPARE(h.what, subst(expected.at(i).what));
        QCOMPARE(h.cut, expected.at(i).cut);
        // Messages may not overlap at the callee's end: each starts when the previous one has
        // stopped. The 0.01 s allows for rounding in the times.
        QVERIFY2(h.start >= previousStop - 0.01 && h.stop >= h.start, qPrintable(QString::number(i)));
        previousStop = h.stop;
    }
    // Cut lines end at the key that cut them; the first ready message plays in full.
    QVERIFY(qAbs(call.heard.at(1).stop - 1.5) < 0.35);
    // The times come from timers, so 0.35 s of play is allowed. That is still less than the 0.5 s
    // between the end of the first ready message and the key.
    QVERIFY(qAbs(call.heard.at(0).stop - call.heard.at(0).start - 1.0) < 0.35);
}

void TestCallEngine::speechReachesTheCallee()
{
    CallRig rig;
    prepare(rig, true);
    rig.ctx.Config.WaveMessages.RegistedMessage = {"点検"};
    // The 1 at 0.5 s starts the speech of seven characters, 0.56 s a time. Two plays end near 1.62
    // s and the on-hook message would run until 2.62 s, so the hang-up at 2.2 s falls inside it.
    const QString n = "sim:answer=0.2;keys=1@0.5;hangup=2.2";
    TJobItem *item = rig.queueJob({n});
    item->SpeechMessage = "本日";
    item->WaveMessages.ReadyMessage = {subst("<R>")};
    // $0 takes the job's own speech message and $1 the first registered line, so the log, the
    // speech engine and the callee must all show the expanded sentence and not the markers.
    item->WaveMessages.MainMessage = {"$0は$1です"};
    rig.engine.CallQueueItem(item);

    const QString spoken = "本日は点検です";
    QCOMPARE(logMessages(item->Log, m_now),
             (dialed(n) + QStringList{Last, play(subst("<R>"))} + key('1')
              + QStringList{play(spoken), play(spoken), play(subst("<ON>")),
                            "通話状態: disconnected (連絡相手が電話を切りました)", answeredNotStopped(n)}));
    const SimCall &call = rig.line.calls().first();
    QCOMPARE(call.heard.size(), 4);
    for (int i : {1, 2}) {
        QCOMPARE(call.heard.at(i).kind, SimHeard::Speech);
        QCOMPARE(call.heard.at(i).what, spoken);
        QVERIFY(!call.heard.at(i).cut);
        // 80 ms a character.
        QVERIFY(qAbs(call.heard.at(i).stop - call.heard.at(i).start - spoken.size() * 0.08) < 0.3);
    }
    // The disconnect sends speech back to the local output.
    QCOMPARE(rig.speech.audioOutput(), 0);
}

void TestCallEngine::voiceMustBePhoneOptimized()
{
    CallRig rig;
    prepare(rig, true);
    QStringList reported;
    // Collects what would be shown to the operator. The refusal of the voice goes this way and
    // does not appear in the job's log.
    rig.ctx.errorReporter = [&reported](const QString &text) { reported.append(text); };
    rig.ctx.Config.SpeechVoice = SimSpeech::DesktopVoiceName;
    const QString n = "sim:answer=0.2;keys=1@0.5";
    // A time-out of 1 s keeps the test short, because the call can end in no other way: the key at
    // 0.5 s is logged but has nothing to act on.
    TJobItem *item = rig.queueJob({n}, 1);
    item->WaveMessages.ReadyMessage = {subst("<R>")};
    rig.engine.CallQueueItem(item);

    // The connected status fails, so the connect event never comes and the
    // key 1 finds no ready state: the call times out.
    QCOMPARE(reported, QStringList{"SAPI Engine is not phone optimized"});
    QCOMPARE(logMessages(item->Log, m_now),
             (dialed(n) + QStringList{Last, key('1').first(), TimedOut, play(subst("<TO>")), notContacted(n)}));
}

void TestCallEngine::voiceNameIsMatchedExactly()
{
    CallRig rig;
    prepare(rig);
    // Starting from the other voice shows whether the setting had an effect: an upper-cased name
    // matches nothing and leaves voice 1, the exact name selects voice 0. The job has no numbers,
    // so the voice is chosen without a dial.
    rig.speech.SetCurrentVoice(1);
    rig.ctx.Config.SpeechVoice = QString::fromLatin1(SimSpeech::PhoneVoiceName).toUpper();
    TJobItem *item = rig.queueJob({});
    rig.engine.CallQueueItem(item);
    QCOMPARE(rig.speech.CurrentVoice(), 1);

    rig.ctx.Config.SpeechVoice = SimSpeech::PhoneVoiceName;
    rig.engine.CallQueueItem(item);
    QCOMPARE(rig.speech.CurrentVoice(), 0);
}

void TestCallEngine::speechLinesSkippedWithoutSpeech()
{
    CallRig rig;
    prepare(rig, false);
    const QString n = "sim:answer=0.2;keys=1@0.5";
    TJobItem *item = rig.queueJob({n});
    item->WaveMessages.ReadyMessage = {subst("<R>")};
    // A line to speak, an empty line and a file that does not exist. With speech off, the first
    // two leave no trace, and the file is reported once for each of the two plays of the main
    // message.
    item->WaveMessages.MainMessage = {"話す行", "", rig.file("missing.wav")};
    rig.engine.CallQueueItem(item);
    // A missing WAV file is said in the log, spoken or not.
    const QString gone = missing(rig.file("missing.wav"));
    QCOMPARE(logMessages(item->Log, m_now),
             (dialed(n) + QStringList{Last, play(subst("<R>"))} + key('1') + QStringList{gone, gone, play(subst("<ON>")), answeredNotStopped(n)}));
    QVERIFY(rig.speech.spoken().isEmpty());
}

void TestCallEngine::unreadableWaveEndsTheCall()
{
    CallRig rig;
    prepare(rig);
    const QString bad = rig.file("bad.wav");
    {
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file exists, so the check for a missing file passes and the failure comes from
        // reading it, after the play line has been logged.
        f.write("not a sound file");
    }
    const QString n = "sim:answer=0.2";
    TJobItem *item = rig.queueJob({n});
    item->WaveMessages.ReadyMessage = {bad};
    rig.engine.CallQueueItem(item);
    const QStringList log = logMessages(item->Log, m_now);
    // Nine lines: five from dialed(), the last status, the play line, the error and the closing
    // line. The ready message is not tried again after the error.
    QCOMPARE(log.size(), 9);
    QCOMPARE(log.mid(0, 7), (dialed(n) + QStringList{Last, play(bad)}));
    // The end of the error text depends on what the reader of the file says, so just its start is
    // compared; chopped(1) removes the closing bracket that callError() adds.
    QVERIFY2(log.at(7).startsWith(callError("'" + bad + "'を再生できません: ").chopped(1)), qPrintable(log.at(7)));
    QCOMPARE(log.at(8), notContacted(n));
    QCOMPARE(rig.engine.CallState(), csIdle);
}

void TestCallEngine::missingWaveFileIsLoggedNeverSpoken_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("wave");
    // These rows fix what makes a line a file name: a start such as /, ./ or ~/, or a .wav ending
    // in either case. Slashes inside a date or the word wav at the start of a sentence must not
    // turn a spoken text into a file.
    QTest::newRow("full path") << "/srv/msg/案内～春.wav" << true;
    QTest::newRow("upper-case extension") << "案内.WAV" << true;
    QTest::newRow("relative path") << "./msg/guide" << true;
    QTest::newRow("home path") << "~/guide" << true;
    QTest::newRow("text with a date") << "本日 2005/03/01 は点検です" << false;
    QTest::newRow("text naming a format") << "wav形式のファイル" << false;
}

void TestCallEngine::missingWaveFileIsLoggedNeverSpoken()
{
    QFETCH(QString, line);
    QFETCH(bool, wave);
    CallRig rig;
    prepare(rig, true);
    const QString n = "sim:answer=0.2;keys=1@0.5";
    TJobItem *item = rig.queueJob({n});
    item->WaveMessages.ReadyMessage = {subst("<R>")};
    item->WaveMessages.MainMessage = {line};
    rig.engine.CallQueueItem(item);
    const QStringList log = logMessages(item->Log, m_now);
    // Two plays of the main message give two entries, either both missing-file lines or both play
    // lines. With speech on, a missing file must not be read aloud as a path.
    QCOMPARE(log.count(missing(line)), wave ? 2 : 0);
    QCOMPARE(log.count(play(line)), wave ? 0 : 2);
    QCOMPARE(rig.speech.spoken().contains(line), !wave);
}

void TestCallEngine::dialString_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("dialled");
    // Typing in Japanese produces full-width digits and several look-alike hyphens, which the line
    // cannot dial. They are mapped to ASCII, while ASCII input keeps its blanks, even at the ends.
    QTest::newRow("full-width digits and hyphens") << "０３－１２３４－５６７８" << "03-1234-5678";
    QTest::newRow("ideographic blanks") << "０９０　１１１１　２２２２" << "090 1111 2222";
    QTest::newRow("long vowel mark as hyphen") << "03ー1234ｰ5678" << "03-1234-5678";
    QTest::newRow("dashes and minus") << "03‐1234−5678–9" << "03-1234-5678-9";
    QTest::newRow("signs") << "＋８１＃＊" << "+81#*";
    QTest::newRow("ASCII as it is") << " 03-1234 5678 " << " 03-1234 5678 ";
    // In addresses and scripts these characters may be meant as typed, so text starting with sip:
    // or sim: is passed on untouched.
    QTest::newRow("SIP address as written") << "sip:ー０@例.jp" << "sip:ー０@例.jp";
    QTest::newRow("script as written") << "sim:answer=１" << "sim:answer=１";
}

void TestCallEngine::dialString()
{
    QFETCH(QString, typed);
    QTEST(CallEngine::DialString(typed), "dialled");
}

void TestCallEngine::fullWidthNumberDialledAsAscii()
{
    // The line gets the ASCII form; the job and its log keep what was typed.
    CallRig rig;
    prepare(rig);
    const QString typed = QStringLiteral("０３－１２３４");
    TJobItem *item = rig.queueJob({typed}, 3); // answers after 1 s, presses nothing
    rig.engine.CallQueueItem(item);
    QCOMPARE(rig.line.calls().size(), 1);
    QCOMPARE(rig.line.calls().first().number, QStringLiteral("03-1234"));
    QCOMPARE(item->NumberList.toStringList(), QStringList{typed});
    QVERIFY(logMessages(item->Log, m_now).contains("[" + typed + "]にダイヤルしています。"));
}

void TestCallEngine::expandPlaceholders_data()
{
    QTest::addColumn<QString>("speechMessage");
    QTest::addColumn<QStringList>("registered");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    const QStringList four = {"一", "二", "三", "四"};
    // $0 is the job's own message; $1 is the first registered line, here 一, and $4 the fourth, 四.
    QTest::newRow("own message and registered") << "本日" << four << "$0と$1と$4" << "本日と一と四";
    // With four registered lines there is no seventh, and the marker is kept as text instead of
    // vanishing.
    QTest::newRow("marker without a line stays") << "" << four << "$7です" << "$7です";
    // $0 is replaced first: it yields "$2だ", whose own marker is then replaced by the second line,
    // 二.
    QTest::newRow("markers inside the own message") << "$2だ" << four << "$0" << "二だ";
    // Replacement goes upwards, so the $2 that came in through $1 is still met and becomes x.
    QTest::newRow("registered line naming a higher marker") << "" << QStringList{"$2", "x"} << "$1" << "x";
    // Because $1 is replaced before $10 is reached, "$10" turns into the first line followed by 0.
    // The tenth line cannot be named this way even though it exists.
    QTest::newRow("$1 goes before $10")
        << "" << QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"} << "$10" << "a0";
    QTest::newRow("empty own message gives empty text") << "" << four << "$0" << "";
}

void TestCallEngine::expandPlaceholders()
{
    QFETCH(QString, speechMessage);
    QFETCH(QStringList, registered);
    QFETCH(QString, line);
    QFETCH(QString, expected);
    CallRig rig;
    rig.ctx.Config.WaveMessages.RegistedMessage = registered;
    TJobItem *item = rig.queueJob({});
    item->SpeechMessage = speechMessage;
    // The job's own message is read from the current item, which CallQueueItem() would normally
    // set; it is cleared again so that the rig ends as it does after a call.
    rig.ctx.CurrentItem = item;
    QCOMPARE(rig.engine.ExpandPlaceholders(line), expected);
    rig.ctx.CurrentItem = nullptr;
}

void TestCallEngine::messageTextLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("spoken");
    // A CR LF pair is one break, not two, and the break at the end of the text does not add an
    // empty line to speak.
    QTest::newRow("CR LF, trailing break adds no line") << "a\r\nb\r\n" << QStringList{"a", "b"};
    QTest::newRow("CR and LF alone") << "a\rb\nc" << QStringList{"a", "b", "c"};
    QTest::newRow("empty text") << "" << QStringList{};
}

void TestCallEngine::messageTextLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, spoken);
    CallRig rig;
    rig.ctx.Config.UseSAPI = true;
    QVERIFY(rig.engine.PlayMessageText(text));
    QCOMPARE(rig.speech.spoken(), spoken);
}

void TestCallEngine::endingNotice_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("mailed");
    QTest::newRow("notice on") << true << "mail.example" << true;
    QTest::newRow("notice off") << false << "mail.example" << false;
    // A job may ask for a notice while no mail server is set; then nothing is handed to the mailer
    // and the call's result is unaffected.
    QTest::newRow("no mail server") << true << "" << false;
}

void TestCallEngine::endingNotice()
{
    QFETCH(bool, enabled);
    QFETCH(QString, host);
    QFETCH(bool, mailed);
    CallRig rig;
    prepare(rig);
    FakeMailer mailer;
    rig.engine.setMailer(&mailer);
    rig.ctx.Config.SMTPHost = host;
    const QString n = "sim:answer=0.2;keys=1@0.3,9@0.6,#@0.9";
    TJobItem *item = rig.queueJob({n});
    item->EnableEndingNotice = enabled;
    item->EndingMailAddress = "a@example.org, B <b@example.org>";
    item->WaveMessages.ReadyMessage = {subst("<R>")};
    item->WaveMessages.MainMessage = {subst("<M>")};
    // Taken before the call: the summary in the mail must be that of the job as it stood when it
    // was queued.
    const QString summary = item->SummaryText();
    rig.engine.CallQueueItem(item);

    QCOMPARE(item->Parent()->ExitCode, jeReceiver);
    QCOMPARE(mailer.sent.size(), mailed ? 1 : 0);
    if (!mailed)
        return;
    QCOMPARE(mailer.sent.first().recipients, item->EndingMailAddress);
    // The mail opens with the time and the same stop line as the log, then a separator line and
    // the summary, with CR LF breaks throughout.
    QCOMPARE(mailer.sent.first().text,
             DateTimeText(m_now) + " 連絡相手'" + n + "'が繰り返しを停止しました\r\n--\r\n" + summary);
}

void TestCallEngine::mailerErrorIsLogged()
{
    CallRig rig;
    prepare(rig);
    FakeMailer mailer;
    mailer.error = "550 sender refused";
    rig.engine.setMailer(&mailer);
    rig.ctx.Config.SMTPHost = "mail.example";
    TJobItem *item = rig.queueJob({"sim:answer=2"});
    item->EnableEndingNotice = true;
    // The cancel comes at 0.5 simulated seconds, well before the answer at 2, so the mail is
    // caused by the operator and not by the callee.
    QTimer::singleShot(qRound(500 * TestTimeScale), &rig.engine, [&rig] { rig.engine.RequestCancel(); });
    rig.engine.CallQueueItem(item);

    const QStringList log = logMessages(item->Log, m_now);
    // The mailer's answer is logged after the line that ended the job, and does not alter the exit
    // code, which stays jeCaller.
    QCOMPARE(log.mid(log.size() - 2), (QStringList{CanceledLine, mailer.error}));
    // The mail words the cancellation differently from CanceledLine, so the text is written out
    // here.
    QVERIFY(mailer.sent.first().text.startsWith(DateTimeText(m_now) + " 連絡者ユーザがキャンセルしました\r\n--\r\n"));
    QCOMPARE(item->Parent()->ExitCode, jeCaller);
}

void TestCallEngine::dialErrorPassesOut()
{
    CallRig rig;
    // Dialled on the line directly, behind the engine's back, which makes the engine's own dial
    // throw. It has to be aborted at the end, since the engine knows nothing of it.
    rig.line.DialNumber("sim:answer=5"); // a call is up: the next dial fails
    TJobItem *item = rig.queueJob({"sim:answer=0.2", "sim:answer=0.2"});
    // A failed dial is not treated as an unreachable callee: the exception leaves CallQueueItem(),
    // the second number is not tried, and the engine must still have put its state back.
    QVERIFY_THROWS_EXCEPTION(ETapiError, rig.engine.CallQueueItem(item));
    QVERIFY(!rig.ctx.CurrentItem);
    QCOMPARE(rig.engine.CallState(), csIdle);
    QVERIFY(!rig.engine.ConnectTimer().isActive());
    // The dial line was written, nothing after it.
    QCOMPARE(logMessages(item->Log, m_now).size(), 2);
    rig.line.AbortCall();
}

void TestCallEngine::emptyNumberListCallsNothing()
{
    CallRig rig;
    TJobItem *item = rig.queueJob({});
    rig.engine.CallQueueItem(item);
    // Without numbers not even a heading is written, and the parent keeps jeNone.
    QVERIFY(item->Log.isEmpty());
    QVERIFY(rig.line.calls().isEmpty());
    QCOMPARE(item->Parent()->ExitCode, jeNone);
}

void TestCallEngine::keyWithoutCallChangesNothing()
{
    CallRig rig;
    QStringList status;
    // Collects status texts, to prove that a stray key or cancel shows the operator nothing.
    struct View : JobView {
        QStringList *status;
        void ShowStatus(const QString &text) override { status->append(text); }
        void RefreshView() override {}
    } view;
    view.status = &status;
    rig.ctx.setView(&view);
    rig.engine.ApdTapiDeviceTapiDTMF(u'1', 0);
    rig.engine.RequestCancel();
    QCOMPARE(rig.engine.CallState(), csIdle);
    QVERIFY(status.isEmpty());
    // The view was declared after the rig and is destroyed before it, so the context must let go
    // of the pointer first.
    rig.ctx.setView(nullptr);
}

void TestCallEngine::answerTimerInterval_data()
{
    QTest::addColumn<int>("offHook");
    QTest::addColumn<bool>("armed");
    QTest::addColumn<int>("interval");
    QTest::newRow("30 s") << 30 << true << 30000;
    QTest::newRow("0: never fires") << 0 << false << 0;
    // Beyond what a timer can hold: the longest wait, never an immediate time-out.
    QTest::newRow("longer than a timer holds") << 3000000 << true << std::numeric_limits<int>::max();
    QTest::newRow("largest time-out") << std::numeric_limits<int>::max() << true << std::numeric_limits<int>::max();
}

void TestCallEngine::answerTimerInterval()
{
    QFETCH(int, offHook);
    QFETCH(bool, armed);
    QFETCH(int, interval);
    CallRig rig;
    // At scale 1 the interval can be read directly as milliseconds: 30 s gives 30000.
    rig.engine.setTimeScale(1.0);
    // StartConnectTimer() takes the time-out from the current job, so one must be in place
    // although no call is made.
    rig.ctx.CurrentItem = rig.queueJob({}, offHook);
    rig.engine.StartConnectTimer();
    QCOMPARE(rig.engine.ConnectTimer().isActive(), armed);
    if (armed)
        QCOMPARE(rig.engine.ConnectTimer().interval(), interval);
    rig.engine.StopConnectTimer();
    rig.ctx.CurrentItem = nullptr;
}

void TestCallEngine::historyHasOneLinePerAttempt()
{
    CallRig rig;
    prepare(rig);
    // One busy attempt and one answered call of 0.5 s give two lines for a single number. Fields
    // are separated by tabs: time, number, result and seconds connected.
    const QString n = "sim:busy=1;answer=0.2;hangup=0.5";
    TJobItem *item = rig.queueJob({n});
    rig.engine.CallQueueItem(item);
    QFile file(rig.file(QString::fromLatin1(CallHistory::FileName)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // The time is ISO 8601 with its offset in any locale (the tests run in Tokyo).
    QCOMPARE(lines.at(0), QStringLiteral("2026-05-01T09:30:00+09:00\t%1\tbusy\t0.0").arg(n));
    const QStringList connected = lines.at(1).split(u'\t');
    QCOMPARE(connected.mid(0, 3), (QStringList{QStringLiteral("2026-05-01T09:30:00+09:00"), n, CallHistory::Connected}));
    // The connected time is measured by timers, so it may differ by 0.3 s.
    QVERIFY(qAbs(connected.at(3).toDouble() - 0.5) <= 0.3);
}

void TestCallEngine::historyLineCutShortIsTakenBack()
{
    // A size limit cuts the line short (as a full disk would, also for root):
    // it is taken back, the lines before it stay whole, and the log says why.
    QTemporaryDir dir;
    const QString name = dir.filePath(QString::fromLatin1(CallHistory::FileName));
    const CallHistory history(name);
    history.append(m_now, QStringLiteral("sip:first@127.0.0.1"), QString::fromLatin1(CallHistory::Busy), 0);
    QFile file(name);
    // QFile looks the size up by name here, without the file being opened; one whole line has been
    // written.
    const qint64 before = file.size();
    QVERIFY(before > 0);

    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write fail with EFBIG, the error named in the expected warning.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Ten more bytes fit, so the second line starts to be written and breaks off inside its time
    // stamp. Just the soft limit is lowered, because a lowered hard limit could not be raised
    // again by an ordinary user.
    small.rlim_cur = rlim_t(before + 10);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("cannot write the call history %1 : %2 - this attempt is not recorded")
                                                      .arg(name, QString::fromLocal8Bit(std::strerror(EFBIG)))));
    setrlimit(RLIMIT_FSIZE, &small);
    history.append(m_now, QStringLiteral("sip:second@127.0.0.1"), QString::fromLatin1(CallHistory::Connected), 3);
    // The limit and the handler apply to the whole process, so they are put back before the
    // checks, which leave the function on a failure and would otherwise spoil later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(file.size(), before);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The last byte must be the line break of the first line: neither a fragment of the second nor
    // a gap may remain.
    QVERIFY(file.readAll().endsWith('\n'));
}

void TestCallEngine::firstPhoneVoice_data()
{
    // Each voice: "p" made for the telephone or "-" not, then its languages.
    QTest::addColumn<QStringList>("voices");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("expected");
    // Index 0 speaks English but is not made for the telephone. "en" finds index 2, the first
    // telephone voice with English; "en_US" finds index 4, although it is written EN_us there;
    // "en-AU" has no match of its own and falls back to 2.
    const QStringList mixed{"- en-us", "p ja", "p en-029 en", "p en-gb", "p EN_us", "p de"};
    QTest::newRow("any language") << mixed << QString() << 1;
    QTest::newRow("the first that speaks it") << mixed << "en" << 2;
    QTest::newRow("its region first, case ignored") << mixed << "en_US" << 4;
    QTest::newRow("a region none has: the language") << mixed << "en-AU" << 2;
    QTest::newRow("no telephone voice speaks it") << mixed << "fr" << -1;
    QTest::newRow("a desktop voice never") << QStringList{"- en", "- ja"} << "en" << -1;
    QTest::newRow("no voices") << QStringList{} << QString() << -1;
}

void TestCallEngine::firstPhoneVoice()
{
    QFETCH(QStringList, voices);
    QFETCH(QString, language);
    QFETCH(int, expected);
    FakeVoices engine(voices);
    QCOMPARE(engine.firstPhoneVoice(language), expected);
}

void TestCallEngine::logLinesInTheRunsLanguage()
{
    // A job called in an English run, then again after a change to Japanese:
    // each line stays in the language it was written in.
    CallRig rig;
    prepare(rig);
    FakeMailer mailer;
    rig.engine.setMailer(&mailer);
    rig.ctx.Config.SMTPHost = "mail.example";
    const QString stop = "sim:answer=0.2;keys=1@1.5,9@2.5,#@3.5";
    const QString refuse = "sim:refuse";
    // The first callee refuses and the second stops the job, so one run covers the failure lines,
    // the key lines and the stop. The 1 at 1.5 s comes within the time-out of 2 s.
    TJobItem *item = rig.queueJob({refuse, stop}, 2);
    item->EnableEndingNotice = true;
    item->EndingMailAddress = "a@example.org";
    item->WaveMessages.ReadyMessage = {subst("<R>")};
    item->WaveMessages.MainMessage = {subst("<M>")};
    item->WaveMessages.StoppedMessage = {subst("<S>")};

    // The language is a setting of the whole program, not of the rig, and must be changed before
    // the call because lines are stored as finished text.
    QVERIFY(Languages::use(Language::English));
    rig.engine.CallQueueItem(item);
    const QStringList english = logMessages(item->Log, m_now);
    QCOMPARE(english, subst(QStringList{
        "==== " + refuse + " ====", "Dialing [" + refuse + "].", "First Status Message", "Call state: dialing",
        "Call state: ringing", "Call state: disconnected (refused)", "TAPI failed",
        "The line ended the call (declined, code 603)", "Could not reach '" + refuse + "'",
        "==== " + stop + " ====", "Dialing [" + stop + "].", "First Status Message", "Call state: dialing",
        "Call state: ringing", "Last Status Message", "Playing '<R>'", "Playing '<R>'", "'1' was pressed",
        "Playing '<M>'", "'9' was pressed", "Playing '<M>'", "'#' was pressed", "Playing '<S>'", "Callee '" + stop + "' stopped the repetition"}));
    // The notice mail speaks the run's language too, its summary included.
    QCOMPARE(mailer.sent.size(), 1);
    const QString mail = mailer.sent.first().text;
    // Besides the stop line, labels inside the summary are checked, since the summary is built
    // separately from the log.
    QVERIFY2(mail.startsWith(DateTimeText(m_now) + " Callee '" + stop + "' stopped the repetition\r\n--\r\nID: "), qPrintable(mail));
    QVERIFY2(mail.contains("\r\nStatus: Started\r\n"), qPrintable(mail));
    QVERIFY2(mail.contains("\r\n[ Message ]\r\n"), qPrintable(mail));

    // Each line is stored as written, its time stamp included.
    const QStringList written = item->Log.toStringList();
    QCOMPARE(written.first(), "2026-05-01 09:30:00 ==== " + refuse + " ====");

    QVERIFY(Languages::use(Language::Japanese));
    TJobItem *again = rig.queueJob({stop}, 2);
    // Stands for a job whose earlier log was written in another language; the new call appends to
    // it.
    again->Log = item->Log;
    again->WaveMessages = item->WaveMessages;
    rig.engine.CallQueueItem(again);
    const QStringList both = again->Log.toStringList();
    // The old lines must be the same to the character, stamps included, so nothing is translated
    // again when the log grows.
    QCOMPARE(both.mid(0, written.size()), written);
    const QStringList japanese = logMessages(again->Log, m_now).mid(written.size());
    QCOMPARE(japanese.mid(0, 3),
             (QStringList{"==== " + stop + " ====", "[" + stop + "]にダイヤルしています。", "First Status Message"}));
    QCOMPARE(japanese.last(), stoppedLine(stop));
}

void TestCallEngine::firstRunSettingsInTheProgramsLanguage_data()
{
    // Voices: "p" made for the telephone, then its languages (VoiceName is the index).
    QTest::addColumn<Language>("language");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QStringList>("voices");
    QTest::addColumn<QString>("voice");
    QTest::addColumn<QString>("ready");
    const QStringList voices{"p en-us", "p ja", "p en-gb", "- en-au"};
    const QString japanese = "こちらはクオリンの自動音声です。お知らせをお聞きになるには、１を押してください。";
    const QString english = "This is an automated call from Quorlin. To hear the message, press one.";
    // With the four voices of this list, a British locale finds en-gb at index 2, while English in
    // a Japanese locale has no English region to go by and takes en-us at index 0.
    QTest::newRow("Japanese in a Japanese locale") << Language::Japanese << QLocale("ja_JP") << voices << "1" << japanese;
    QTest::newRow("English in a British locale: its region") << Language::English << QLocale("en_GB") << voices << "2" << english;
    QTest::newRow("English chosen in a Japanese locale") << Language::English << QLocale("ja_JP") << voices << "0" << english;
    QTest::newRow("Japanese chosen in a British locale: no region") << Language::Japanese << QLocale("en_GB") << voices << "1" << japanese;
    // The German locale does not speak the chosen language, so its region is not used: en-us wins
    // at index 1 although en-gb stands before it.
    QTest::newRow("English in a German locale: the usual region") << Language::English << QLocale("de_DE") << QStringList{"p en-gb", "p en-us"} << "1" << english;
    QTest::newRow("English in the C locale: the usual region") << Language::English << QLocale::c() << QStringList{"p en-029", "p en-us"} << "1" << english;
    QTest::newRow("no voice of the usual region: any region") << Language::English << QLocale::c() << QStringList{"p ja", "p en-029", "p en-gb"} << "1" << english;
    // The English voice is a desktop one and cannot be used on the line, so the Japanese telephone
    // voice is set. The messages stay in the program's language, not in that of the voice.
    QTest::newRow("no English voice: the Japanese one") << Language::English << QLocale("en_US") << QStringList{"- en-us", "p ja"} << "1" << english;
}

void TestCallEngine::firstRunSettingsInTheProgramsLanguage()
{
    QFETCH(Language, language);
    QFETCH(QLocale, locale);
    QFETCH(QStringList, voices);
    QFETCH(QString, voice);
    QFETCH(QString, ready);
    FakeVoices engine(voices);

    QVERIFY(Languages::use(language));
    TJobProp config;
    FirstRunSettings::apply(config, engine, locale);
    // Read while the language under test is still in use, then Japanese is restored before the
    // comparisons, because a failed one returns at once and would leave the wrong language to
    // later tests.
    const QString code = FirstRunSettings::messageLanguage();
    QVERIFY(Languages::use(Language::Japanese));

    QCOMPARE(code, Languages::code(language));
    QCOMPARE(config.SpeechVoice, voice);
    QVERIFY(config.UseSAPI);
    // Three texts are registered; the first is the ready message and the second ends with the
    // instruction how to stop, whose keys, 9 and then #, must match what the engine accepts.
    QCOMPARE(config.WaveMessages.RegistedMessage.size(), 3);
    QCOMPARE(config.WaveMessages.RegistedMessage.at(0), ready);
    const QString stopKeys = language == Language::Japanese ? "９を押してから、シャープを押してください。" : "press nine, then the hash key.";
    QVERIFY2(config.WaveMessages.RegistedMessage.at(1).endsWith(stopKeys), qPrintable(config.WaveMessages.RegistedMessage.at(1)));
}

// Starts the tests with a QCoreApplication, which supplies the event loop for timers and queued
// calls without needing a display.
QTEST_GUILESS_MAIN(TestCallEngine)
#include "tst_callengine.moc"
