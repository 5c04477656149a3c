/*
 * Plays a telephone call against a scripted callee, with timers in place of a line. DialNumber
 * parses the number into a script and starts an attempt; scheduled actions then report dial tone,
 * dialing and ringing, and end in an answer, a retry or a final failure. Event handlers may hang
 * up or dial again while a status is being delivered, so code that continues after a delivery
 * first compares m_generation with the value it saved. Waves and speech are logged in the current
 * SimCall with times counted from the answer. A number stays active until dropCall ends it, and
 * only then can another be dialled.
 */
#include "simline.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>
#include <cmath>
#include <sndfile.h>

Q_LOGGING_CATEGORY(lcSim, "quorlin.sim")

namespace {
// What the simulated line says in the job's log and in its errors.
const char *const TextLineMessage = QT_TRANSLATE_NOOP("SimLine", "回線メッセージ %1 (%2, %3)");
const char *const TextCallState = QT_TRANSLATE_NOOP("SimLine", "通話状態: %1");
const char *const TextHungUp = QT_TRANSLATE_NOOP("SimLine", "通話状態: %1 (連絡相手が電話を切りました)");
const char *const TextRefused = QT_TRANSLATE_NOOP("SimLine", "通話状態: %1 (拒否されました)");
const char *const TextBusy = QT_TRANSLATE_NOOP("SimLine", "通話状態: %1 (話し中)");
const char *const TextNoAnswer = QT_TRANSLATE_NOOP("SimLine", "通話状態: %1 (応答なし)");
// %2 takes the parser's reason, which StatusText reads from the last dialled call.
const char *const TextBadNumber = QT_TRANSLATE_NOOP("SimLine", "通話状態: %1 (番号が正しくありません: %2)");
const char *const TextStillUp = QT_TRANSLATE_NOOP("SimLine", "模擬回線ではまだ通話中です");
const char *const TextNoCall = QT_TRANSLATE_NOOP("SimLine", "'%1'を再生する通話がありません");
const char *const TextCannotPlay = QT_TRANSLATE_NOOP("SimLine", "'%1'を再生できません: %2");
const char *const TextNoRate = QT_TRANSLATE_NOOP("SimLine", "'%1'を再生できません: サンプリングレートがありません");

// Simulated seconds from the dial to a busy or refused signal.
constexpr double SignalDelay = 0.5;
// Output ids handed out to connected calls; 0 is the local default output.
int s_lastWaveOutId = 0;

// These names are not translated: they fill %1 of the translated status texts as they stand. A
// state outside the list gives "unknown".
const char *callStateName(uint32_t state)
{
    switch (state) {
    case LINECALLSTATE_IDLE: return "idle";
    case LINECALLSTATE_DIALTONE: return "dial tone";
    case LINECALLSTATE_DIALING: return "dialing";
    case LINECALLSTATE_RINGBACK: return "ringing";
    case LINECALLSTATE_BUSY: return "busy";
    case LINECALLSTATE_CONNECTED: return "connected";
    case LINECALLSTATE_PROCEEDING: return "proceeding";
    case LINECALLSTATE_DISCONNECTED: return "disconnected";
    default: return "unknown";
    }
}
} // namespace

// An unset or unreadable variable, zero, a negative number, infinity and NaN all give 1.0, so
// delays computed with the result stay finite and keep their sign. With 0.1, ten simulated seconds
// pass in one real second.
double simTimeScaleFromEnvironment()
{
    bool ok = false;
    const double scale = qEnvironmentVariable("QUORLIN_SIM_TIMESCALE").toDouble(&ok);
    return ok && std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

// ---------------------------------------------------------------------------

void SimSink::startSpeech(const QString &text, const QString &wavFile)
{
    // Speech is recorded by its text alone; its end comes from stopSpeech or speechEnded, not from
    // the length of a file.
    Q_UNUSED(wavFile);
    m_line.speechStarted(text);
}

void SimSink::stopSpeech()
{
    m_line.speechStopped(true);
}

// Records the entry as heard in full. A stopSpeech that follows finds no open speech entry, so it
// cannot mark this one as cut afterwards.
void SimSink::speechEnded()
{
    m_line.speechStopped(false);
}

// ---------------------------------------------------------------------------

SimLine::SimLine(const QString &historyFile, QObject *parent)
    : LineDevice(parent), m_history(historyFile), m_selected(QString::fromLatin1(DeviceName)),
      m_timeScale(simTimeScaleFromEnvironment())
{
}

SimLine::~SimLine() = default;

QStringList SimLine::DeviceNames() const
{
    return {QString::fromLatin1(DeviceName)};
}

void SimLine::SetSelectedDevice(const QString &name)
{
    // The only device is taken whatever name was asked for, so that settings
    // made for another line still work on the simulated one.
    Q_UNUSED(name);
    m_selected = QString::fromLatin1(DeviceName);
}

void SimLine::DialNumber(const QString &number)
{
    // A number that failed for good also counts as active until AbortCall drops it, so dialling
    // again without hanging up ends here.
    if (m_active)
        throw ETapiError(SimLine::tr(TextStillUp));
    setCallAborted(false);
    ++m_generation;
    m_active = true;
    m_attempt = 0;
    m_number = number;
    // The clock runs on after a call is dropped. Invalidating it makes answerSeconds return 0
    // until this call is answered, instead of counting from the previous answer.
    m_answerClock.invalidate();
    SimCall call;
    call.number = number;
    QString error;
    // A rejected script does not throw. The reason is kept in the call, and the attempt runs as
    // far as dialing before it ends as Invalid, so the caller learns of it through the usual
    // failure event.
    if (!SimScript::parse(number, m_script, error)) {
        call.scriptError = error;
        qCWarning(lcSim).noquote() << "invalid simulated number" << quotedText(number) << ":" << error;
    }
    m_calls.append(call);
    startAttempt();
}

// Runs once for each attempt at the same number. The retries share one SimCall and one
// m_generation, so a drop during the retry wait also cancels the attempt still to come.
void SimLine::startAttempt()
{
    ++m_attempt;
    current()->attempts = m_attempt;
    m_attemptOpen = true;
    m_attemptStart = Now();
    m_progress = LINECALLSTATE_DIALTONE;
    const bool invalid = !current()->scriptError.isEmpty();
    // Even with no delay this goes through a timer, so DialNumber returns before the first status
    // arrives. Each status may lead its handler to drop the call, hence the check after each one.
    schedule(0, [this, invalid] {
        const quint64 gen = m_generation;
        status(true, false, LINECALLSTATE_DIALTONE);
        if (gen != m_generation)
            return;
        m_progress = LINECALLSTATE_DIALING;
        status(false, false, LINECALLSTATE_DIALING);
        if (gen != m_generation)
            return;
        if (invalid) {
            endAttempt(AttemptEnd::Invalid);
            return;
        }
        m_progress = LINECALLSTATE_RINGBACK;
        status(false, false, LINECALLSTATE_RINGBACK);
    });
    if (invalid)
        return;
    // A negative busyAttempts keeps the line busy on every attempt. With 2, attempts 1 and 2 are
    // busy and attempt 3 follows the script's outcome.
    if (m_script.busyAttempts < 0 || m_attempt <= m_script.busyAttempts) {
        schedule(SignalDelay, [this] { endAttempt(AttemptEnd::Busy); });
        return;
    }
    switch (m_script.outcome) {
    case SimScript::Outcome::Answer:
        schedule(m_script.answerAfter, [this] { answer(); });
        break;
    case SimScript::Outcome::Refuse:
        schedule(SignalDelay, [this] { endAttempt(AttemptEnd::Refused); });
        break;
    case SimScript::Outcome::NoAnswer:
        schedule(m_script.ringSeconds, [this] { endAttempt(AttemptEnd::NoAnswer); });
        break;
    case SimScript::Outcome::Busy: // handled above: every attempt is busy
        break;
    }
}

// The keys and the hang-up are scheduled before the connected status is delivered, so their times
// count from the answer, however long the handlers take.
void SimLine::answer()
{
    m_progress = LINECALLSTATE_CONNECTED;
    m_waveOutId = ++s_lastWaveOutId;
    current()->answered = true;
    m_answerClock.start();
    // Keys given for the same moment arrive together, before the caller's
    // next step, as keys that a callee presses in quick succession do.
    const QList<SimKey> &keys = m_script.keys;
    // Only neighbouring keys with equal times are joined: 1 and 2 at 3 s followed by 5 at 4 s make
    // the groups "12" and "5".
    for (qsizetype i = 0; i < keys.size();) {
        QString group;
        const double at = keys.at(i).at;
        for (; i < keys.size() && keys.at(i).at == at; ++i)
            group.append(keys.at(i).key);
        schedule(at, [this, group] {
            const quint64 gen = m_generation;
            // The handler of one key may end the call; the rest of the group is then discarded,
            // neither recorded nor delivered.
            for (QChar key : group) {
                if (gen != m_generation)
                    return;
                pressKey(key);
            }
        });
    }
    // A negative hangupAfter means that the callee never hangs up; 0 hangs up right after the
    // answer.
    if (m_script.hangupAfter >= 0)
        schedule(m_script.hangupAfter, [this] { calleeHangsUp(); });

    const quint64 gen = m_generation;
    // A handler that fails on the connected status ends the handling of that
    // message: the connect event does not follow.
    if (!status(false, true, LINECALLSTATE_CONNECTED) || gen != m_generation)
        return;
    deliver([](LineEvents &events) { events.ApdTapiDeviceTapiConnect(); });
}

void SimLine::endAttempt(AttemptEnd end)
{
    const quint64 gen = m_generation;
    if (end == AttemptEnd::Busy) {
        m_progress = LINECALLSTATE_BUSY;
        status(false, false, LINECALLSTATE_BUSY);
        if (gen != m_generation)
            return;
    }
    // Indexed by AttemptEnd, as are the codes further down, so the rows must keep the order Busy,
    // NoAnswer, Refused, Invalid.
    static const struct { uint32_t mode; const char *outcome; } ends[] = {
        {DisconnectBusy, CallHistory::Busy},
        {DisconnectNoAnswer, CallHistory::NoAnswer},
        {DisconnectReject, CallHistory::Refused},
        {DisconnectBadAddress, CallHistory::Failed},
    };
    const auto &info = ends[int(end)];
    m_history.append(m_attemptStart, m_number, QString::fromLatin1(info.outcome), 0);
    // Closed before the status goes out: a handler that calls AbortCall would otherwise write a
    // second history line for this attempt.
    m_attemptOpen = false;
    m_progress = LINECALLSTATE_DISCONNECTED;
    status(false, false, LINECALLSTATE_DISCONNECTED, info.mode);
    if (gen != m_generation)
        return;
    // Retrying helps only a busy or unanswered line; a refusal or an invalid
    // number fails at once. Until it is dropped, the failed call keeps its
    // disconnected state, so the caller still sees a call to hang up.
    const bool retry = (end == AttemptEnd::Busy || end == AttemptEnd::NoAnswer) && m_attempt < MaxAttempts;
    if (retry) {
        schedule(m_retryWait, [this] { startAttempt(); });
        return;
    }
    // The codes a SIP network gives for the same ends.
    static const int codes[] = {486, 408, 603, 404};
    // An invalid number gets code 0 and its own text, because it never reached a network that
    // could answer with a code.
    setFinalFailure(end == AttemptEnd::Invalid ? LineFailure{QStringLiteral("not dialled"), 0} : LineFailure::ofSipCode(codes[int(end)]));
    deliver([](LineEvents &events) { events.ApdTapiDeviceTapiFail(); });
}

void SimLine::pressKey(QChar key)
{
    if (m_progress != LINECALLSTATE_CONNECTED)
        return;
    // The key is recorded before the wave is considered, so keysPressed also holds keys that the
    // caller never receives because a wave was playing and DigitStopsWave was off.
    current()->keysPressed.append(SimKey{key, answerSeconds()});
    if (m_playback == psPlaying) {
        if (!DigitStopsWave())
            return;
        // Playback is idle before the key is delivered, so the handler can start the next wave at
        // once.
        finishWave(true);
    }
    deliver([key](LineEvents &events) { events.ApdTapiDeviceTapiDTMF(key, 0); });
}

// The hang-up closes what is being heard, writes the history line, reports the disconnect and then
// drops the call. The generation saved here is the new one, so a change after the status means
// that a handler has already dropped the call, and a second drop is avoided.
void SimLine::calleeHangsUp()
{
    ++m_generation; // the callee does nothing more
    const quint64 gen = m_generation;
    if (m_playback != psIdle)
        finishWave(true);
    closeHeard(SimHeard::Speech, true);
    current()->calleeHungUp = true;
    m_history.append(m_attemptStart, m_number, QString::fromLatin1(CallHistory::Connected), answerSeconds());
    m_attemptOpen = false;
    m_progress = LINECALLSTATE_DISCONNECTED;
    status(false, false, LINECALLSTATE_DISCONNECTED, DisconnectNormal);
    if (gen != m_generation)
        return; // hung up from our side meanwhile
    dropCall();
}

// Writes a history line only while the attempt still owes one: with the talk time when connected,
// otherwise as unanswered with 0. An attempt that has already ended, such as one waiting for its
// retry, adds nothing.
void SimLine::AbortCall()
{
    if (m_playback != psIdle)
        finishWave(true);
    if (m_active && m_attemptOpen) {
        const bool connected = m_progress == LINECALLSTATE_CONNECTED;
        m_history.append(m_attemptStart, m_number,
                         QString::fromLatin1(connected ? CallHistory::Connected : CallHistory::NoAnswer),
                         connected ? answerSeconds() : 0);
        m_attemptOpen = false;
    }
    dropCall();
}

// Both hang-up paths end here. Raising m_generation cancels the pending keys, hang-up and retries.
// Since m_active is cleared before callEnded, a further drop of the same number emits nothing.
void SimLine::dropCall()
{
    closeHeard(SimHeard::Speech, true);
    ++m_generation;
    const bool wasActive = m_active;
    m_active = false;
    m_progress = LINECALLSTATE_IDLE;
    m_waveOutId = 0;
    setCallAborted(true);
    if (wasActive && current())
        emit callEnded(*current());
}

// ---------------------------------------------------------------------------
// Playback

void SimLine::PlayWave(const QString &fileName)
{
    if (m_progress != LINECALLSTATE_CONNECTED)
        throw ETapiWaveFail(SimLine::tr(TextNoCall).arg(fileName));
    // libsndfile expects the format field to be zero when a file is opened for reading, so the
    // structure is cleared first.
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(fileName).constData(), SFM_READ, &info);
    if (!file)
        throw ETapiWaveFail(SimLine::tr(TextCannotPlay)
                                .arg(fileName, QString::fromLocal8Bit(sf_strerror(nullptr))));
    sf_close(file);
    if (info.samplerate <= 0)
        throw ETapiWaveFail(SimLine::tr(TextNoRate).arg(fileName));
    // The file is opened only for its length: 16000 frames at 8000 Hz last 2 s, and at a time
    // scale of 0.1 the timer below fires after 200 ms.
    const double seconds = double(info.frames) / info.samplerate;

    // Comes after all the checks, so a file that cannot be played leaves the current wave running.
    if (m_playback != psIdle)
        finishWave(true);
    m_playback = psPlaying;
    m_waveStopping = false;
    const quint64 waveGen = ++m_waveGeneration;
    SimHeard heard;
    heard.kind = SimHeard::Wave;
    heard.what = fileName;
    heard.start = answerSeconds();
    current()->heard.append(heard);
    // The timer is never cancelled. A stop or a newer wave raises m_waveGeneration, and the late
    // timer then does nothing.
    QTimer::singleShot(qRound(seconds * 1000.0 * m_timeScale), Qt::PreciseTimer, this, [this, waveGen] {
        if (waveGen == m_waveGeneration)
            finishWave(false);
    });
    emit heardStarted(heard);
}

void SimLine::StopWave()
{
    // Callers such as WaitWave may ask again while the stop is pending; the repeated request is
    // ignored.
    if (m_playback != psPlaying || m_waveStopping)
        return;
    // The sound stops at once; the device reports idle once it has handled
    // the stop, as a real line does.
    m_waveStopping = true;
    // Closing the entry now records the moment of the stop. When finishWave runs later it finds no
    // open wave entry and leaves that time alone.
    closeHeard(SimHeard::Wave, true);
    const quint64 waveGen = ++m_waveGeneration;
    QMetaObject::invokeMethod(
        this,
        [this, waveGen] {
            if (waveGen == m_waveGeneration)
                finishWave(true);
        },
        Qt::QueuedConnection);
}

void SimLine::finishWave(bool cut)
{
    if (m_playback == psIdle)
        return;
    closeHeard(SimHeard::Wave, cut);
    m_playback = psIdle;
    m_waveStopping = false;
    ++m_waveGeneration;
}

void SimLine::speechStarted(const QString &text)
{
    if (m_progress != LINECALLSTATE_CONNECTED || !current())
        return;
    closeHeard(SimHeard::Speech, true);
    SimHeard heard;
    heard.kind = SimHeard::Speech;
    heard.what = text;
    heard.start = answerSeconds();
    current()->heard.append(heard);
    emit heardStarted(heard);
}

void SimLine::speechStopped(bool cut)
{
    closeHeard(SimHeard::Speech, cut);
}

// Closes the newest entry of the given kind that is still open, which is one with a negative stop.
// With none open it changes nothing, so callers need not know whether something was being heard.
void SimLine::closeHeard(SimHeard::Kind kind, bool cut)
{
    SimCall *call = current();
    if (!call)
        return;
    for (auto it = call->heard.rbegin(); it != call->heard.rend(); ++it) {
        if (it->kind == kind && it->stop < 0) {
            it->stop = answerSeconds();
            it->cut = cut;
            return;
        }
    }
}

// ---------------------------------------------------------------------------

int SimLine::LineWaveOutId() const
{
    return m_progress == LINECALLSTATE_CONNECTED ? m_waveOutId : 0;
}

// An id kept from an earlier call no longer matches and gives null, so late speech cannot reach
// the next call's record.
AudioSink *SimLine::audioSink(int waveOutId)
{
    return waveOutId != 0 && waveOutId == LineWaveOutId() ? &m_sink : nullptr;
}

QString SimLine::StatusText(uint32_t message, uint32_t state, uint32_t reason) const
{
    if (message != LINE_CALLSTATE)
        return SimLine::tr(TextLineMessage).arg(message).arg(state).arg(reason);
    const QString name = QLatin1String(callStateName(state));
    if (state != LINECALLSTATE_DISCONNECTED)
        return SimLine::tr(TextCallState).arg(name);
    switch (reason) {
    case DisconnectNormal: return SimLine::tr(TextHungUp).arg(name);
    case DisconnectReject: return SimLine::tr(TextRefused).arg(name);
    case DisconnectBusy: return SimLine::tr(TextBusy).arg(name);
    case DisconnectNoAnswer: return SimLine::tr(TextNoAnswer).arg(name);
    case DisconnectBadAddress:
        // Both values go into one arg call, so a "%1" inside the parser's text is not taken for a
        // placeholder.
        return SimLine::tr(TextBadNumber).arg(name, m_calls.isEmpty() ? QString() : m_calls.last().scriptError);
    default: return SimLine::tr(TextCallState).arg(name);
    }
}

bool SimLine::status(bool first, bool last, uint32_t state, uint32_t mode)
{
    return deliver([=](LineEvents &events) {
        events.ApdTapiDeviceTapiStatus(first, last, 0, LINE_CALLSTATE, state, mode, 0);
    });
}

void SimLine::schedule(double seconds, std::function<void()> action)
{
    // The action runs only if no dial, hang-up or drop has happened since. The delay is rounded to
    // whole milliseconds: 0.5 s at a scale of 0.1 becomes 50 ms.
    const quint64 gen = m_generation;
    QTimer::singleShot(qRound(seconds * 1000.0 * m_timeScale), Qt::PreciseTimer, this,
                       [this, gen, action = std::move(action)] {
                           if (gen == m_generation)
                               action();
                       });
}

double SimLine::answerSeconds() const
{
    // Turns real time back into simulated time, the reverse of schedule: 300 ms at a scale of 0.1
    // count as 3 s.
    return m_answerClock.isValid() ? m_answerClock.nsecsElapsed() / 1e9 / m_timeScale : 0.0;
}
