#pragma once

#include "error.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

// Line messages and call states, with the values of the telephony API that the
// call engine's status handler tests.
constexpr uint32_t LINE_CALLSTATE = 2;
constexpr uint32_t LINECALLSTATE_IDLE = 0x00000001;
constexpr uint32_t LINECALLSTATE_OFFERING = 0x00000002;
constexpr uint32_t LINECALLSTATE_ACCEPTED = 0x00000004;
constexpr uint32_t LINECALLSTATE_DIALTONE = 0x00000008;
constexpr uint32_t LINECALLSTATE_DIALING = 0x00000010;
constexpr uint32_t LINECALLSTATE_RINGBACK = 0x00000020;
constexpr uint32_t LINECALLSTATE_BUSY = 0x00000040;
constexpr uint32_t LINECALLSTATE_SPECIALINFO = 0x00000080;
constexpr uint32_t LINECALLSTATE_CONNECTED = 0x00000100;
constexpr uint32_t LINECALLSTATE_PROCEEDING = 0x00000200;
constexpr uint32_t LINECALLSTATE_ONHOLD = 0x00000400;
constexpr uint32_t LINECALLSTATE_CONFERENCED = 0x00000800;
constexpr uint32_t LINECALLSTATE_ONHOLDPENDCONF = 0x00001000;
constexpr uint32_t LINECALLSTATE_ONHOLDPENDTRANSFER = 0x00002000;
constexpr uint32_t LINECALLSTATE_DISCONNECTED = 0x00004000;
constexpr uint32_t LINECALLSTATE_UNKNOWN = 0x00008000;

enum TPlaybackState { psIdle, psPlaying, psRecording };

/** A WAV file that cannot be played into the call. */
class ETapiWaveFail : public QuorlinError
{
public:
    using QuorlinError::QuorlinError;
};

/** The selected line device cannot carry voice. */
class ETapiVoiceNotSupported : public QuorlinError
{
public:
    using QuorlinError::QuorlinError;
};

/** Any other failure of the line device (no device chosen, line cannot be opened, a call is up). */
class ETapiError : public QuorlinError
{
public:
    using QuorlinError::QuorlinError;
};

/**
 * Receives the events of a line device. The call engine implements it. A
 * handler may throw: the device reports the error through its error report and
 * skips the rest of its handling of that line message.
 */
class LineEvents
{
public:
    virtual ~LineEvents() = default;
    /** A line status message; `first` marks an attempt's dial-tone state, `last` the connected state. */
    virtual void ApdTapiDeviceTapiStatus(bool first, bool last, uint32_t device, uint32_t message,
                                         uint32_t param1, uint32_t param2, uint32_t param3) = 0;
    /** After the connected status. */
    virtual void ApdTapiDeviceTapiConnect() = 0;
    /** A touch-tone key; never NUL or blank. */
    virtual void ApdTapiDeviceTapiDTMF(QChar digit, int errorCode) = 0;
    /** The call has finally failed (after the device's own attempts). */
    virtual void ApdTapiDeviceTapiFail() = 0;
    virtual void ApdTapiDeviceTapiPortOpen() = 0;
    virtual void ApdTapiDeviceTapiPortClose() = 0;
};

/**
 * Receives speech audio for one output (a call's wave-out id). The speech
 * engine times `Speaking` itself; the sink only plays and stops.
 */
class AudioSink
{
public:
    virtual ~AudioSink() = default;
    /**
     * Starts playing speech. `wavFile` holds the synthesized audio, or is empty
     * for an engine that makes no audio (simulated): the sink then only records
     * that `text` was spoken.
     */
    virtual void startSpeech(const QString &text, const QString &wavFile) = 0;
    /** Stops the speech being played, at once. */
    virtual void stopSpeech() = 0;
};

/**
 * The names the program's line devices go by, for the parts that name a
 * device without holding it (the settings, the device chooser).
 */
namespace LineNames {
/** The SIP line without an account; with one it is "SIP: user@server". */
inline constexpr const char *Sip = "SIP";
inline constexpr const char *Simulated = "Simulated line";
/** True for a name the SIP line goes by, whatever its account. */
bool isSip(const QString &name);
/** The account part of a SIP line's name ("user@server"); empty without one. */
QString sipAccount(const QString &name);
} // namespace LineNames

/**
 * A telephone line: dials, reports the call's progress and the callee's keys,
 * and plays WAV files into the call. Events arrive on the user-interface thread
 * while events are processed. Backends: the SIP line and the simulated line.
 */
class LineDevice : public QObject
{
    Q_OBJECT
public:
    explicit LineDevice(QObject *parent = nullptr) : QObject(parent) {}
    ~LineDevice() override = default;

    /** Attempts a failed dial gets before the fail event, and the pause between them. */
    static constexpr int MaxAttempts = 3;
    static constexpr int RetryWaitSeconds = 5;

    void setEvents(LineEvents *events) { m_events = events; }
    /** The application's error report, for errors raised by event handlers. */
    void setErrorReport(std::function<void(const QString &)> report) { m_errorReport = std::move(report); }

    /** Names of the line devices that can be chosen. */
    virtual QStringList DeviceNames() const = 0;
    virtual QString SelectedDevice() const = 0;
    /**
     * Selects a device by name. A name that matches none takes the only device
     * when exactly one exists; otherwise the choice is asked (ChooseDevice), and
     * a cancelled or impossible choice raises ETapiError.
     */
    virtual void SetSelectedDevice(const QString &name) = 0;

    /** Starts an outgoing voice call and returns at once; ETapiError if a call is up or the line cannot be opened. Clears CallAborted. */
    virtual void DialNumber(const QString &number) = 0;
    /** Stops a playing file, sets CallAborted, drops the call. */
    virtual void AbortCall() = 0;
    virtual bool CallAborted() const { return m_callAborted; }
    /** LINECALLSTATE_* of the current call; LINECALLSTATE_IDLE without a call. */
    virtual uint32_t CallProgress() const = 0;

    /** Plays a WAV file into the call and returns at once; ETapiWaveFail when it cannot. */
    virtual void PlayWave(const QString &fileName) = 0;
    /** Stops playback; PlaybackState becomes psIdle once handled. */
    virtual void StopWave() = 0;
    virtual TPlaybackState PlaybackState() const = 0;

    /** When true, a key arriving during a WAV file stops the file before the key is reported. */
    bool DigitStopsWave() const { return m_digitStopsWave; }
    void SetDigitStopsWave(bool on) { m_digitStopsWave = on; }

    /** Output id of the current call's audio (for SpeechEngine::SetAudioOutput); 0 without a call. */
    virtual int LineWaveOutId() const = 0;
    /** The sink for an output id that this device handed out, or none. */
    virtual AudioSink *audioSink(int waveOutId) { Q_UNUSED(waveOutId); return nullptr; }

    /** Real seconds that one second of this line lasts: 1 for a real line; a simulated one may run faster. */
    virtual double timeScale() const { return 1.0; }

    /** Readable text for a line status message. */
    virtual QString StatusText(uint32_t message, uint32_t state, uint32_t reason) const = 0;

    /**
     * Starts what the device needs before its first call (the SIP line's
     * stack takes most of a second), so that a first dial is not delayed;
     * never raises, a failure shows at the dial. Nothing for most devices.
     */
    virtual void startAhead() {}
    /** Why the device could not start at its last try; empty when it runs, needs no start, or was not tried. */
    virtual QString lastStartError() const { return {}; }

    /** Where a line stands with the registrar it needs (the SIP line with an account). */
    enum class Registration {
        NotNeeded,  ///< the line registers nowhere (no account, or a line without registration)
        Pending,    ///< asked for, no answer yet
        Registered,
        Refused,    ///< refused, or lost since; registrationReason() says why
    };
    virtual Registration registration() const { return Registration::NotNeeded; }
    /** The registrar's reason for the last refusal or loss; empty otherwise. */
    virtual QString registrationReason() const { return {}; }

    /** Asks the operator to choose a device; true when one was chosen. */
    virtual bool ChooseDevice() { return false; }
    /** The device's configuration dialog; false when it has none. */
    virtual bool ConfigureDevice() { return false; }

protected:
    LineEvents *events() const { return m_events; }
    void setCallAborted(bool on) { m_callAborted = on; }
    /**
     * Runs one event handler. An error it raises goes to the error report and
     * false is returned, so that the device skips the rest of that line message.
     */
    bool deliver(const std::function<void(LineEvents &)> &handler);

private:
    LineEvents *m_events = nullptr;
    std::function<void(const QString &)> m_errorReport;
    bool m_callAborted = false;
    bool m_digitStopsWave = true;
};
