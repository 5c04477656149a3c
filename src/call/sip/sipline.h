#pragma once

#include "callhistory.h"
#include "datetime.h"
#include "linedevice.h"
#include "sipcore.h"
#include "wavconvert.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <linphone/core.h>

#include <memory>

class TJobProp;

/** The SIP account a SIP line dials through; an empty server means SIP addresses only. */
struct SipAccount
{
    QString server;       ///< registrar / proxy host[:port]
    QString user;
    QString password;     ///< kept in memory only
    QString displayName;
    int localPort = 0;    ///< 0: any free port
    QString transport = QStringLiteral("UDP");   ///< "UDP", "TCP" or "TLS"
    QString dtmfMethod = QStringLiteral("RFC4733"); ///< "RFC4733" or "INFO"
    int registerExpiry = 600; ///< seconds the registration is asked for
    QString bindAddress;      ///< local address of the SIP and RTP sockets; empty: all
    QString caFile;           ///< PEM file of authorities trusted besides the system's, for TLS

    /** The SIP* settings of `config`. */
    static SipAccount fromConfig(const TJobProp &config);
    /** True when numbers that are no SIP address can be dialled through it. */
    bool configured() const { return !server.trimmed().isEmpty() && !user.trimmed().isEmpty(); }
};

/**
 * The SIP line device on liblinphone. It dials SIP addresses as they are and
 * any other number through the configured account, retries attempts that a
 * retry can help (no response, 408, 480, 486, 503, network errors) up to
 * MaxAttempts times, reports the call's progress and the callee's keys (RFC
 * 4733 and SIP INFO), and plays WAV files and speech into the call. Every
 * attempt is written to the call history. All events are delivered from the
 * event loop, never from inside the SIP stack.
 */
class SipLine : public LineDevice
{
    Q_OBJECT
public:
    /** The reason of a disconnected status for a number the line refused itself (no SIP status has it). */
    static constexpr uint32_t RefusedByLine = 1;
    /** The reason of a disconnected status for a call that the stack ended because no audio arrived. */
    static constexpr uint32_t NoAudio = 2;
    /**
     * The reason of a disconnected status for an attempt that failed on the
     * line itself, not at the callee: the PBX cannot be reached or refuses
     * this program's account. Its text names the fault, the history records
     * "line failed", and the attempt is not repeated.
     */
    static constexpr uint32_t LineFault = 3;
    /**
     * How long an INVITE through the account over UDP waits for any datagram
     * at all before the PBX is taken as unreachable: a PBX that runs answers
     * within milliseconds (100 Trying, a challenge), while a stopped one
     * leaves the stack to retransmit for 32 s.
     */
    static constexpr int PbxSilenceMs = 4000;
    /** The shortest registration asked for, in seconds (registrars refuse shorter ones). */
    static constexpr int MinRegisterExpiry = 60;
    /** The first pause before a lost or refused registration is tried again; it doubles up to RegisterRetryMaxMs. */
    static constexpr int RegisterRetryFirstMs = 2000;
    static constexpr int RegisterRetryMaxMs = 60000;
    /**
     * Over UDP nothing tells the line that its registrar has lost the
     * registration (a restart without stored bindings): no connection breaks
     * and the registrar sends nothing. A standing registration is therefore
     * renewed this often over UDP, whatever its expiry, so that a lost one is
     * back within this time of the registrar's return, before a call needs it.
     */
    static constexpr int UdpRenewMs = 20000;

    /**
     * Where the account's registration stands: NotApplicable without an
     * account or before the stack starts, Registering until the registrar's
     * first answer and while a lost registration is renewed. Every change is
     * logged and signalled (registrationChanged).
     */
    LineRegistration registrationStatus() const override { return m_registration; }

    /** Device name without an account: only SIP addresses can be dialled. */
    static constexpr const char *PlainName = LineNames::Sip;

    /** `dataDir` holds the call history and the converted audio. The SIP stack starts on first use. */
    SipLine(const SipAccount &account, const QString &dataDir, QObject *parent = nullptr);
    ~SipLine() override;

    /**
     * Starts the SIP stack ahead of the first call (it takes most of a second)
     * and registers the account; false, with a warning logged, when it cannot
     * (startError() then says why).
     */
    bool start();
    /**
     * Why the SIP stack could not start at its last try (its SIP port taken
     * by another program, for one); empty while it runs or has not been tried.
     * While it cannot listen on its port every number is refused with this
     * reason, and the stack is tried again at a dial after StartRetryMs.
     */
    QString startError() const { return m_startError; }
    void startAhead() override { start(); }
    QString lastStartError() const override { return startError(); }
    static constexpr int StartRetryMs = 10000;

    /** "SIP: user@server", or "SIP" without an account. */
    QString deviceName() const;

    QStringList DeviceNames() const override { return {deviceName()}; }
    QString SelectedDevice() const override { return m_selected; }
    /** Takes its own name, or any name since it is the only device; starts the SIP stack (ETapiError when it cannot). */
    void SetSelectedDevice(const QString &name) override;

    /**
     * Dials `number`: a "sip:"/"sips:" address as it is, anything else through
     * the account. ETapiError when a call is up or the SIP stack cannot start.
     * A number the line cannot route (blank, unreadable, or no SIP address on
     * a line without an account), or any number while the stack cannot listen
     * on its SIP port, is refused like a failed attempt, without retries: a
     * disconnected status whose text gives the reason, then the fail event.
     */
    void DialNumber(const QString &number) override;
    void AbortCall() override;
    uint32_t CallProgress() const override { return m_progress; }

    /** Plays a PCM WAV file into the connected call; ETapiWaveFail when there is no call or the file cannot be played. */
    void PlayWave(const QString &fileName) override;
    void StopWave() override;
    TPlaybackState PlaybackState() const override { return m_playing == Playing::Wave ? psPlaying : psIdle; }

    int LineWaveOutId() const override { return m_waveOutId; }
    AudioSink *audioSink(int waveOutId) override;

    QString StatusText(uint32_t message, uint32_t state, uint32_t reason) const override;

    /** Pause between attempts (RetryWaitSeconds by default); tests shorten it. */
    void setRetryWaitMs(int ms) { m_retryWaitMs = ms; }
    /** The SIP stack, once started (for measurements); none before. */
    SipCore *sipCore() const { return m_sip.get(); }
    /** The local SIP port, once the stack runs (0 before). */
    int sipPort() const;
    /** True when a SIP status code is worth another attempt. */
    static bool isRetryable(int sipCode);

private slots:
    void playerEof();

signals:
    /** The INVITE of an attempt has left (for measurements). */
    void inviteSent();
    /** A key of the callee's is reported, and how it came (for tests and measurements). */
    void keyArrived(QChar digit, SipCore::KeyMethod method);

private:
    enum class Playing { None, Wave, Speech };
    class SpeechSink;

    void ensureCore();
    void startAttempt();
    /** What the stack says about a call whose state changed. */
    struct CallInfo
    {
        int code = 0;          ///< SIP status of its last error, 0 without a response
        QString phrase;        ///< that status's reason phrase as the server sent it
        bool mediaLost = false;
        bool unreachable = false; ///< no SIP response at all: the next hop could not be reached
    };
    void onCallState(LinphoneCall *call, LinphoneCallState state, const CallInfo &info);
    /** The words of a line fault behind a failed attempt through the account; empty when it is the callee's outcome. */
    QString lineFaultOf(const CallInfo &info) const;
    void lineFailed(const QString &fault);
    /** The words of a TLS handshake with the PBX that failed on its certificate; empty when none did. */
    QString certificateFault() const;
    void checkPbxHeard();
    void onRegistration(bool registered, const QString &message);
    void setRegistration(LineRegistration::State state, const QString &reason);
    /** Registers again now: the registrar may have lost this program's address. */
    void refreshRegistration(const QString &why);
    void onDigit(LinphoneCall *call, QChar digit, SipCore::KeyMethod method);
    void reportConnected();
    void attemptFailed(int code, const QString &phrase = QString());
    void calleeHungUp(int code);
    void releaseCall();
    /** Delivers a call-state status; false when its handler failed. */
    bool status(bool first, bool last, uint32_t state, uint32_t reason);
    void startPlayer(const QString &fileName, Playing kind);
    void stopPlayer();
    void playerFinished(quint64 serial);
    void playSpeech(const QString &wavFile);
    void stopSpeech();
    int callAudioRate() const;
    void historyLine(const QString &outcome, double connectedSeconds);

    SipAccount m_account;
    QString m_dataDir;
    QString m_selected;
    CallHistory m_history;
    std::unique_ptr<SipCore> m_sip;
    std::unique_ptr<SpeechSink> m_speechSink;

    LinphoneCall *m_call = nullptr;
    LinphoneAddress *m_target = nullptr;
    QString m_refusal; ///< why m_target is none
    QString m_refusalOutcome; ///< the call history's outcome for that refusal
    bool m_throughAccount = false; ///< the number is dialled through the account's PBX
    QString m_lineFault;           ///< the words of the last line fault
    QString m_lastPhrase;          ///< the reason phrase of the last failed attempt, as sent
    int m_lastCode = 0;
    QTimer m_pbxHeard;
    QTimer m_reregister;
    QTimer m_udpRenew;
    int m_reregisterMs = RegisterRetryFirstMs;
    LineRegistration m_registration;
    quint64 m_datagramsAtInvite = 0;
    QString m_startError;
    QElapsedTimer m_sinceStartFailed;
    QString m_number;
    quint64 m_callSerial = 0;
    int m_attempt = 0;
    TDateTime m_attemptStart = 0;
    bool m_connected = false;
    bool m_inviteReported = false;
    QElapsedTimer m_connectedClock;
    uint32_t m_progress = LINECALLSTATE_IDLE;
    int m_waveOutId = 0;
    int m_nextWaveOutId = 0;
    int m_retryWaitMs = RetryWaitSeconds * 1000;
    QTimer m_retryTimer;

    Playing m_playing = Playing::None;
    quint64 m_playSerial = 0;
    quint64 m_playerCbsSerial = 0;
    QString m_playFile;
    WaveConversions m_conversions;
    QTimer m_playEnd;
};
