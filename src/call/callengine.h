#pragma once

#include "calloutcome.h"
#include "context.h"
#include "linedevice.h"
#include "speechengine.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

class NoticeMailer;

enum TCallState : uint8_t {
    csIdle = 0,
    csDialing = 1,
    csReady = 2,
    csMain = 3,
    csStopKey = 4,
    csStopped = 5,
    csOnHook = 6,
    csTimeover = 7,
    csCanceled = 8,
};

/**
 * The call engine: calls the numbers of one send-queue item through the line
 * device, plays its messages, takes the callee's keys, and records the outcome.
 * One call at a time, on the user-interface thread; its waits process events,
 * so the scheduler, operator commands and automation calls run inside a call.
 *
 * The engine registers itself as the device's event receiver, routes the
 * device's errors to Context::ReportError and lets the speech engine find the
 * device's audio sinks. Waits block until the next event arrives; they never
 * spin the processor.
 */
class CallEngine : public QObject, public LineEvents
{
    Q_OBJECT
public:
    CallEngine(Context &ctx, LineDevice &device, SpeechEngine &speech, QObject *parent = nullptr);
    ~CallEngine() override;

    /** The sender of ending notices; none: no notice is mailed. Not owned. */
    void setMailer(NoticeMailer *mailer) { m_mailer = mailer; }

    /**
     * Multiplies the engine's own times (the answer time-out and the pause
     * after a disconnected status) for simulated runs that go faster than real
     * time. Until it is set, the engine runs on its line device's time, read
     * at each use: a simulated line may be scaled, a real line never is.
     */
    void setTimeScale(double scale) { m_timeScale = scale > 0 ? scale : 1.0; }
    double timeScale() const { return m_timeScale > 0 ? m_timeScale : m_device.timeScale(); }

    /**
     * The call sequence for one queue item (sets and clears ctx.CurrentItem).
     * Errors of device preparation and dialling pass out. Once the application
     * is terminating, no further number of the item is dialled.
     */
    void CallQueueItem(TJobItem *item);
    /**
     * Dials one number and returns when the call has ended and is hung up. A
     * text that is no number (NumberCheck) is not dialled: a log line says why.
     */
    void CallNumber(const QString &number);
    /** Ends whatever call there is; safe at any time. */
    void HangUp();
    /** The operator's cancel of the item being called; does nothing without one. */
    void RequestCancel();
    /** True while the device has a call that is not idle. */
    bool IsCalling() const;
    /** Writes a log line on the item being called; nothing at all without one. */
    void LogCall(const QString &text);

    TCallState CallState() const { return m_callState; }
    bool Interrupted() const { return m_interrupted; }

    /** Arms the answer timer with the item's OffHookTimeOut; 0 never fires. */
    void StartConnectTimer();
    void StopConnectTimer();
    /** The answer time-out: ends the wait for the key 1 with the time-over message. */
    void ConnectTimerTimer();
    const QTimer &ConnectTimer() const { return m_connectTimer; }
    /**
     * The call length limit (Config.MaxCallMinutes, at least one minute): a
     * call that lasts that long, from its dial, is hung up with a log line,
     * whatever its state. No job can hold the only line for longer.
     */
    void CallLimitTimer();
    const QTimer &CallLimit() const { return m_callLimit; }

    /** Plays a message list line by line (WAV files or speech); true when it ended or was interrupted. */
    bool PlayMessages(const QStringList &lines);
    /** Plays a message text whose lines end at CR, LF or CR LF. */
    bool PlayMessageText(const QString &text);
    /** Fills in "$0" (the item's own message) and "$1".."$n" (the registered messages). */
    QString ExpandPlaceholders(const QString &line) const;
    /**
     * True for a message line that is meant as a WAV file (it ends in ".wav"
     * or begins as a path does), whether or not the file exists: such a line
     * is never spoken.
     */
    static bool NamesWaveFile(const QString &line);
    /**
     * A number as it is dialled: full-width digits, hyphens, signs and blanks
     * in their ASCII form. An address or script with a scheme ("sip:…",
     * "sim:…") is dialled as written.
     */
    static QString DialString(const QString &number);
    /** Stops speech and WAV playback at once; leaves Interrupted as it is. */
    void StopPlayback();
    /** Waits while the device plays a WAV file, stopping it once Interrupted is set. */
    void WaitWave();
    /** Waits while the engine speaks, stopping it once Interrupted is set. */
    void WaitSpeech();
    /** Mails the ending notice of the item being called; a failure is logged, never raised. */
    void SendEndingNotice(const QString &text);

    LineDevice &device() { return m_device; }
    SpeechEngine &speech() { return m_speech; }

    // LineEvents
    void ApdTapiDeviceTapiStatus(bool first, bool last, uint32_t device, uint32_t message,
                                 uint32_t param1, uint32_t param2, uint32_t param3) override;
    void ApdTapiDeviceTapiConnect() override;
    void ApdTapiDeviceTapiDTMF(QChar digit, int errorCode) override;
    void ApdTapiDeviceTapiFail() override;
    void ApdTapiDeviceTapiPortOpen() override;
    void ApdTapiDeviceTapiPortClose() override;

signals:
    /** A call sequence has started or ended (CurrentItem set or cleared). */
    void callingChanged(bool calling);
    /** The callee (jeReceiver) or the operator (jeCaller) has ended the calls of `job`; `number` is the one called last. */
    void jobFinished(TJobItem *job, TJobExitCode code, const QString &number);
    /** One number has been dialled (for monitoring). */
    void callStarted(const QString &number);
    /** The call to `number` has ended and is hung up; every callStarted is followed by one (for monitoring). */
    void callEnded(const QString &number, CallOutcome outcome);

private:
    void runCallLoop();
    void selectDeviceAndVoice();
    void finishItem(TJobItem *item, const QString &number);
    QString noticeText(TJobExitCode code, const QString &number) const;
    // Handles what is pending and returns at once.
    void processPendingEvents();
    // Blocks until at least one event has been handled.
    void waitForEvents();
    // Handles events for `ms` milliseconds of engine time, or until the run ends.
    void waitMilliseconds(int ms);

    Context &m_ctx;
    LineDevice &m_device;
    SpeechEngine &m_speech;
    NoticeMailer *m_mailer = nullptr;
    TCallState m_callState = csIdle;
    bool m_interrupted = false;
    bool m_heardMain = false; ///< the callee of this number pressed 1
    QTimer m_connectTimer;
    QTimer m_callLimit;
    // Set when the call must end at the loop's next check: the length limit
    // was reached, or the line reported a final failure.
    bool m_callOver = false;
    double m_timeScale = 0; // 0: the line device's
    // Lines handed to the device or the speech engine; tells the call loop
    // whether a pass made progress or must wait for the next event.
    quint64 m_playCount = 0;
    CallOutcomeTracker m_outcome;
};
