#pragma once

#include "callhistory.h"
#include "linedevice.h"
#include "simscript.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <functional>

class SimLine;

/** The time scale of simulated runs: QUORLIN_SIM_TIMESCALE, or 1 (real time). */
double simTimeScaleFromEnvironment();

/** What a simulated callee heard: one WAV file or one spoken text. */
struct SimHeard
{
    enum Kind { Wave, Speech };
    Kind kind = Wave;
    QString what; ///< the WAV file's path or the spoken text
    double start = 0; ///< simulated seconds after the answer
    double stop = -1; ///< simulated seconds after the answer; -1 while it plays
    bool cut = false; ///< stopped before its end
};

/** One dialled number on the simulated line. */
struct SimCall
{
    QString number;
    QString scriptError; ///< why the script was rejected, or empty
    int attempts = 0;
    bool answered = false;
    bool calleeHungUp = false;
    QList<SimKey> keysPressed; ///< keys the callee pressed, at their simulated times
    QList<SimHeard> heard;
};

/** The audio sink of a simulated call: records the speech that the callee hears. */
class SimSink : public AudioSink
{
public:
    explicit SimSink(SimLine &line) : m_line(line) {}
    void startSpeech(const QString &text, const QString &wavFile) override;
    void stopSpeech() override;
    /** The speech has reached its natural end (the simulated speech engine tells). */
    void speechEnded();

private:
    SimLine &m_line;
};

/**
 * The simulated line "Simulated line": a callee that follows a script written
 * into the number (see SimScript), so that the whole call flow runs without a
 * telephone line. It reports status messages as a real line does, retries busy
 * and unanswered attempts, plays WAV files for their real duration, honours
 * DigitStopsWave, drops the call when the callee hangs up, writes the call
 * history, and records what each callee heard and when.
 */
class SimLine : public LineDevice
{
    Q_OBJECT
public:
    static constexpr const char *DeviceName = LineNames::Simulated;

    /** Disconnect modes that the simulated line reports with LINECALLSTATE_DISCONNECTED. */
    enum DisconnectMode : uint32_t {
        DisconnectNormal = 0x01,
        DisconnectReject = 0x04,
        DisconnectBusy = 0x20,
        DisconnectNoAnswer = 0x40,
        DisconnectBadAddress = 0x80,
    };

    /** `historyFile`: where the call history goes; empty writes none. */
    explicit SimLine(const QString &historyFile = {}, QObject *parent = nullptr);
    ~SimLine() override;

    /** Simulated seconds last `scale` real seconds; starts from simTimeScaleFromEnvironment(). */
    void setTimeScale(double scale) { m_timeScale = scale > 0 ? scale : 1.0; }
    double timeScale() const override { return m_timeScale; }
    /** Where later attempts are recorded; empty records none. */
    void setHistoryFile(const QString &fileName) { m_history = CallHistory(fileName); }
    /** Simulated seconds between two attempts (RetryWaitSeconds by default). */
    void setRetryWait(double seconds) { m_retryWait = seconds; }

    /** Every number dialled since creation or clearRecord(), oldest first. */
    const QList<SimCall> &calls() const { return m_calls; }
    void clearRecord() { m_calls.clear(); }

    // LineDevice
    QStringList DeviceNames() const override;
    QString SelectedDevice() const override { return m_selected; }
    void SetSelectedDevice(const QString &name) override;
    void DialNumber(const QString &number) override;
    void AbortCall() override;
    uint32_t CallProgress() const override { return m_progress; }
    void PlayWave(const QString &fileName) override;
    void StopWave() override;
    TPlaybackState PlaybackState() const override { return m_playback; }
    int LineWaveOutId() const override;
    AudioSink *audioSink(int waveOutId) override;
    QString StatusText(uint32_t message, uint32_t state, uint32_t reason) const override;

signals:
    /** The callee starts hearing a WAV file or a text (index into calls().last().heard). */
    void heardStarted(const SimHeard &heard);
    /** A dialled number has ended (hung up by either side, or given up). */
    void callEnded(const SimCall &call);

private:
    friend class SimSink;
    enum class AttemptEnd { Busy, NoAnswer, Refused, Invalid };

    void startAttempt();
    void answer();
    void endAttempt(AttemptEnd end);
    void pressKey(QChar key);
    void calleeHangsUp();
    void dropCall();
    void finishWave(bool cut);
    void speechStarted(const QString &text);
    void speechStopped(bool cut);
    void closeHeard(SimHeard::Kind kind, bool cut);
    // Delivers one LINE_CALLSTATE message; false when its handler failed.
    bool status(bool first, bool last, uint32_t state, uint32_t mode = 0);
    // Runs `action` after `seconds` of simulated time, unless the call has
    // moved on (a new attempt, a drop) by then.
    void schedule(double seconds, std::function<void()> action);
    double answerSeconds() const;
    SimCall *current() { return m_calls.isEmpty() ? nullptr : &m_calls.last(); }

    CallHistory m_history;
    QString m_selected;
    double m_timeScale = 1.0;
    double m_retryWait = RetryWaitSeconds;
    QList<SimCall> m_calls;
    SimSink m_sink{*this};

    SimScript m_script;
    QString m_number;
    bool m_active = false; // a dialled number that AbortCall has not ended yet
    int m_attempt = 0;
    bool m_attemptOpen = false; // an attempt whose history line is still due
    TDateTime m_attemptStart = 0;
    int m_waveOutId = 0;
    uint32_t m_progress = LINECALLSTATE_IDLE;
    TPlaybackState m_playback = psIdle;
    bool m_waveStopping = false;
    quint64 m_generation = 0; // invalidates what was scheduled for an earlier state
    quint64 m_waveGeneration = 0;
    QElapsedTimer m_answerClock;
};
