#pragma once

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;

#include "linedevice.h"

#include <linphone/core.h>

Q_DECLARE_LOGGING_CATEGORY(lcSip)

// Call handles travel in signals between objects of one thread only.
Q_DECLARE_OPAQUE_POINTER(LinphoneCall *)

/** The SIP stack started but does not listen on its port (taken by another program, or refused). */
class SipPortError : public ETapiError
{
public:
    using ETapiError::ETapiError;
};

/** How one liblinphone core is set up. */
struct SipCoreOptions
{
    /** Folder for everything the core may write (nothing in the clear, no databases). */
    QString dataDir;
    /** Local SIP port; 0 lets the system choose a free one. */
    int port = 0;
    /** "UDP", "TCP" or "TLS": the transport that is opened on `port`. */
    QString transport = QStringLiteral("UDP");
    /** Address the SIP and RTP sockets bind to; empty: all. */
    QString bindAddress;
    /** PEM file of certificate authorities trusted for TLS besides the system's; empty: the system's only. */
    QString caFile;
    /** Send digits as SIP INFO instead of RFC 4733 telephone events. */
    bool dtmfInfo = false;
    QString userAgent = QStringLiteral("Quorlin");
    /** Iterate at the busy pace even with nothing under way: a callee waiting for calls answers at once. */
    bool waitsForCalls = false;
    /**
     * The received audio is recorded as a listener hears it, gaps concealed:
     * the media graph keeps its whole receive path. Otherwise it is dropped.
     */
    bool recordsCalls = false;
};

/**
 * One headless liblinphone core driven from the Qt event loop: in-memory
 * configuration (no call logs, no databases, no secrets on disk), no sound
 * card (files instead), audio only with G.711 (and Opus when offered), IPv4.
 * Its callbacks arrive on the thread that owns this object as signals.
 */
class SipCore : public QObject
{
    Q_OBJECT
public:
    /**
     * Creates and starts the core; throws ETapiError when it cannot, and
     * SipPortError (naming the port and the system's reason) when it does not
     * listen on its SIP port.
     */
    explicit SipCore(const SipCoreOptions &options, QObject *parent = nullptr);
    ~SipCore() override;

    LinphoneCore *core() const { return m_core; }
    /** The SIP port actually bound (resolves port 0). */
    int boundPort() const;
    /** The folder for converted and temporary audio inside the data folder. */
    QString audioDir() const { return m_audioDir; }

    /** Runs the core (without the event loop) until no call is left or `ms` have passed: lets BYEs leave before the end. */
    void drainCalls(int ms);

    /** Pause between two iterations of the stack while a call is set up or ended, or a registration is under way. */
    static constexpr int BusyIterateMs = 20;
    /**
     * Pause during a call whose audio flows. What a call waits for does not
     * wait for it: an RFC 4733 key wakes the stack from the media thread as
     * soon as it has ended, a SIP request over UDP (an INFO key, the callee's
     * BYE) as soon as it arrives, and the end of a file is looked for when it
     * is due (iterateWithin). The pause bounds the rest: requests over TCP or
     * TLS, and the stack's own timers.
     */
    static constexpr int CallIterateMs = 200;
    /**
     * Pause while nothing is under way: the stack's own timers (registration
     * refreshes, keep-alives) are served within it; requests that arrive
     * unasked over UDP at once.
     */
    static constexpr int IdleIterateMs = 1000;
    /** Fewest milliseconds between two iterations that arriving SIP traffic asks for. */
    static constexpr int TrafficIterateMs = 20;
    /**
     * Pause during a call when keys cannot wake the stack: the media library
     * does not reach this program's media ticker or RTP sessions (see
     * mediaOverrideReached). A key that has arrived is then taken within a
     * media tick (10 ms) and this pause.
     */
    static constexpr int FallbackCallIterateMs = 20;
    /** The pause now in force (for tests). */
    int iterateIntervalMs() const { return m_iterate.interval(); }
    /**
     * Sets the pause during a call (tests: a pause longer than the call leaves
     * only the wake-ups). Without the wake-ups it is FallbackCallIterateMs at most.
     */
    void setCallIterateMs(int ms);
    /**
     * Whether the media library has made its media tickers and RTP sessions
     * through this program's definitions (ms_ticker_new_with_params and
     * rtp_session_new in sipcore.cpp), on which an RFC 4733 key wakes the
     * stack. Known once a call's audio has flowed; true before. A library
     * built so that its own calls bind to its own definitions
     * (-Bsymbolic-functions, no interposition), or a run with the
     * environment variable QUORLIN_NO_MEDIA_OVERRIDE set, leaves them unused.
     */
    bool mediaOverrideReached() const { return m_mediaOverrideReached; }
    /** Media tickers and RTP sessions made through this program's definitions so far, in this process. */
    static int mediaTickersMade();
    static int rtpSessionsMade();

    /** How a key reached the stack. */
    enum class KeyMethod {
        Rfc4733, ///< a telephone event in the call's RTP
        Info,    ///< a SIP INFO request
        Unknown, ///< either: the RTP sessions are not made here (see mediaOverrideReached)
    };
    /** "RFC 4733", "SIP INFO" or "unknown". */
    static QString keyMethodName(KeyMethod method);
    /** Iterates the stack once within `ms`, for something due then (the end of a file). */
    void iterateWithin(int ms);
    /**
     * When this object goes, the stack stops on a worker thread instead of this
     * one: stopping waits for the server to take back the registration, which
     * must not hold up the window (a connection test). Its callbacks are
     * removed first, so nothing of it reaches this thread afterwards.
     */
    void setEndsOffThread(bool offThread) { m_endsOffThread = offThread; }

    /**
     * How often SIP datagrams have arrived on the watched UDP socket: a server
     * that answers nothing at all (down, or no route) leaves it unchanged.
     */
    quint64 datagramsSeen() const { return m_datagramsSeen; }

    /** Whether SIP traffic that arrives wakes the stack at once (a UDP transport; for tests). */
    bool watchesSipSocket() const { return m_sipSocket != nullptr; }

signals:
    void callStateChanged(LinphoneCall *call, LinphoneCallState state, const QString &message);
    void dtmfReceived(LinphoneCall *call, QChar digit, SipCore::KeyMethod method);
    /** The registration of an account has succeeded or failed (with the registrar's reason). */
    void registrationChanged(bool registered, const QString &reason);

private:
    static void onCallState(LinphoneCore *lc, LinphoneCall *call, LinphoneCallState state, const char *message);
    static void onDtmf(LinphoneCore *lc, LinphoneCall *call, int dtmf);
    static void onRegistration(LinphoneCore *lc, LinphoneAccount *account, LinphoneRegistrationState state,
                               const char *message);

    // The steps of the start, in their order.
    /** The stack's folders: everything it may write stays in the data folder. */
    void setUpFolders(LinphoneFactory *factory, const QString &dataDir);
    /** Makes the stack from its configuration (taken over) and connects its callbacks. */
    void createCore(LinphoneFactory *factory, LinphoneConfig *config);
    /** Audio only, from files, with the codecs this program speaks. */
    void configureMedia(LinphoneFactory *factory, const SipCoreOptions &options);
    /** Which TLS peers are trusted. */
    void trustServers(const SipCoreOptions &options);
    /** Opens the one transport on its port and starts the stack; throws when it does not listen there. */
    void openTransports(LinphoneFactory *factory, const SipCoreOptions &options);
    /** Iterates the stack from the event loop, and lets keys and SIP traffic wake it. */
    void startIterating();

    /** How often the stack needs iterating now. */
    enum class Pace { Idle, Busy, InCall };
    void iterate();
    Pace currentPace() const;
    void setPace(Pace pace);
    void watchSipSocket();
    void onSipReadable();
    int callIterateMs() const;
    void checkMediaOverride();
    friend void wakeStacks();

    bool m_waitsForCalls = false;
    bool m_endsOffThread = false;
    bool m_callEnded = false; ///< a call was released since the stack's call records were last dropped
    LinphoneCore *m_core = nullptr;
    LinphoneCoreCbs *m_cbs = nullptr;
    QTimer m_iterate;
    QTimer m_soon;
    QSocketNotifier *m_sipSocket = nullptr;
    QElapsedTimer m_sinceTrafficIterate;
    int m_sipUdpPort = -1; ///< the stack's UDP port for SIP; 0 without UDP, -1 not yet asked
    int m_callIterateMs = CallIterateMs;
    quint64 m_datagramsSeen = 0;
    bool m_mediaOverrideReached = true;
    QString m_audioDir;
};

/** The SIP status code of a call's last error, 0 when there was no SIP response. */
int sipStatusCode(LinphoneCall *call);
/** The reason phrase of that status as the server sent it; empty without one. */
QString sipReasonPhrase(LinphoneCall *call);
/** Whether the call failed because the stack could not reach its next hop (no SIP response from it). */
bool callUnreachable(LinphoneCall *call);
/**
 * Whether the stack itself ended the call because no audio (no RTP) arrived
 * for its time-out: it then gives the call a 503 that no peer sent.
 */
bool callLostMedia(LinphoneCall *call);
