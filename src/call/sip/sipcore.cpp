#include "sipcore.h"

#include "linedevice.h"
#include "siplogging.h"
#include "sipmediaoverride.h"
#include "sipportcheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>
#include <QThreadPool>

#include <linphone/factory.h>
#include <linphone/lpconfig.h>
#include <mediastreamer2/msfactory.h>

#include <sys/socket.h>

#include <cstring>
#include <iterator>

Q_LOGGING_CATEGORY(lcSip, "quorlin.sip")

namespace {

// G.711 and Opus packets carry 20 ms: one packet per tick.
constexpr int MediaTickMs = 20;
constexpr const char *SystemRootCa = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char *NoMediaPlugins = "/nonexistent/quorlin/no-media-plugins";

// Why the line cannot work: shown on the status line and in each number's log.
const char *const StackPortText = QT_TRANSLATE_NOOP("SipCore", "SIP の通信をポート %1/%2 で開始できませんでした");
const char *const ListenText = QT_TRANSLATE_NOOP("SipCore", "SIP 回線がポート %1/%2 で待ち受けできません: %3");
const char *const NoSocketText = QT_TRANSLATE_NOOP("SipCore", "ソケットが開かれませんでした");

QByteArray dirWithSlash(const QString &path)
{
    QDir().mkpath(path);
    return (QDir::cleanPath(path) + QLatin1Char('/')).toUtf8();
}

// "Program" <sip:program@host>: the identity of calls made without an
// account, from the program's name and the machine's host name.
QByteArray primaryContact(const QString &programName)
{
    static const QRegularExpression notUser(QStringLiteral("[^a-z0-9._-]"));
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$"));
    QString user = programName.toLower().remove(notUser);
    if (user.isEmpty())
        user = QStringLiteral("quorlin");
    QString host = QSysInfo::machineHostName();
    if (!hostName.match(host).hasMatch())
        host = QStringLiteral("localhost");
    QString display = programName;
    display.remove(u'"').remove(u'\\');
    return QStringLiteral("\"%1\" <sip:%2@%3>").arg(display.isEmpty() ? user : display, user, host).toUtf8();
}

// The stack's configuration, read once at its start: what it stores, what
// it plays and records, how it sends keys, who calls present themselves as.
LinphoneConfig *coreConfig(LinphoneFactory *factory, const SipCoreOptions &options)
{
    LinphoneConfig *config = linphone_factory_create_config(factory, nullptr);
    // No databases at all: the stack would otherwise keep its own call history
    // (every number dialled) and ZRTP secrets beside the program's files, and
    // write to them at each call.
    linphone_config_set_string(config, "storage", "uri", "null");
    linphone_config_set_string(config, "storage", "call_logs_db_uri", "null");
    linphone_config_set_string(config, "storage", "zrtp_secrets_db_uri", "null");
    linphone_config_set_int(config, "sip", "ipv6", 0);
    linphone_config_set_int(config, "video", "capture", 0);
    linphone_config_set_int(config, "video", "display", 0);
    linphone_config_set_int(config, "sound", "echocancellation", 0);
    // A voice call fed from files into G.711, whose received audio goes nowhere,
    // needs of the media graph only the player that sends into the call; the
    // rest (equalizers, volume meters, local tone and DTMF playback, loss
    // concealment, local mixing) would run at every 10 ms tick for nothing.
    // Keys still arrive: RFC 4733 events are read from RTP before any filter.
    if (!options.recordsCalls) {
        linphone_config_set_string(config, "sound", "features", "REMOTE_PLAYING");
        setMediaTickMs(MediaTickMs);
    }
    // No local tones (busy, call end): they would start a graph of their own.
    linphone_config_set_int(config, "sound", "tone_indications", 0);
    // RTCP stays (peers may watch it), without extended reports and feedback:
    // they only feed quality statistics and rate adaptation.
    linphone_config_set_int(config, "rtp", "rtcp_xr_enabled", 0);
    linphone_config_set_int(config, "rtp", "rtcp_fb_implicit_rtcp_fb", 0);
    // The ports are in the configuration from the start: the stack would
    // otherwise open its default port (5060) until the transports are set.
    const int port = options.port > 0 ? options.port : LC_SIP_TRANSPORT_RANDOM;
    const QString transport = options.transport.toUpper();
    linphone_config_set_int(config, "sip", "sip_port", transport == QLatin1String("UDP") ? port : LC_SIP_TRANSPORT_DISABLED);
    linphone_config_set_int(config, "sip", "sip_tcp_port", transport == QLatin1String("TCP") ? port : LC_SIP_TRANSPORT_DISABLED);
    linphone_config_set_int(config, "sip", "sip_tls_port", transport == QLatin1String("TLS") ? port : LC_SIP_TRANSPORT_DISABLED);
    if (!options.bindAddress.isEmpty())
        linphone_config_set_string(config, "sip", "bind_address", options.bindAddress.toUtf8().constData());
    // How this side sends keys. The stack's setters for it change nothing
    // before it has started (keys left as RFC 4733 whatever was asked): its
    // configuration is read at the start.
    linphone_config_set_int(config, "sip", "use_info", options.dtmfInfo ? 1 : 0);
    linphone_config_set_int(config, "sip", "use_rfc2833", options.dtmfInfo ? 0 : 1);
    // Calls without an account present themselves by the program's name at
    // the machine's host name, not as the stack's "linphone" at an address.
    linphone_config_set_string(config, "sip", "contact", primaryContact(options.userAgent).constData());
    linphone_config_set_int(config, "sip", "guess_hostname", 0);
    // Codec order: G.711 first (cheap, and what telephone networks speak), Opus
    // after it. The core reads the order from its configuration at start.
    static const struct { const char *mime; int rate; int channels; } order[] = {
        {"PCMU", 8000, 1}, {"PCMA", 8000, 1}, {"opus", 48000, 2}, {"telephone-event", 8000, 1}};
    for (size_t i = 0; i < std::size(order); ++i) {
        const QByteArray section = "audio_codec_" + QByteArray::number(qulonglong(i));
        linphone_config_set_string(config, section.constData(), "mime", order[i].mime);
        linphone_config_set_int(config, section.constData(), "rate", order[i].rate);
        linphone_config_set_int(config, section.constData(), "channels", order[i].channels);
        linphone_config_set_int(config, section.constData(), "enabled", 1);
    }
    return config;
}

} // namespace

QString SipCore::keyMethodName(KeyMethod method)
{
    switch (method) {
    case KeyMethod::Rfc4733: return QStringLiteral("RFC 4733");
    case KeyMethod::Info: return QStringLiteral("SIP INFO");
    case KeyMethod::Unknown: break;
    }
    return QStringLiteral("unknown");
}

SipCore::SipCore(const SipCoreOptions &options, QObject *parent) : QObject(parent), m_waitsForCalls(options.waitsForCalls)
{
    routeLogging();
    // No sound server while the core looks for sound cards: it must never open
    // one of its own. The rest of the program (local speech) keeps its server.
    const bool hadPulse = qEnvironmentVariableIsSet("PULSE_SERVER");
    const QByteArray pulse = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent");
    const auto restorePulse = qScopeGuard([&] {
        if (hadPulse)
            qputenv("PULSE_SERVER", pulse);
        else
            qunsetenv("PULSE_SERVER");
    });

    LinphoneFactory *factory = linphone_factory_get();
    setUpFolders(factory, options.dataDir);
    LinphoneConfig *config = coreConfig(factory, options);
    createCore(factory, config);
    configureMedia(factory, options);
    trustServers(options);
    openTransports(factory, options);
    startIterating();
}

void SipCore::setUpFolders(LinphoneFactory *factory, const QString &dataDir)
{
    const QString base = QDir(dataDir).filePath(QStringLiteral("sip"));
    m_audioDir = QDir(base).filePath(QStringLiteral("audio"));
    QDir().mkpath(m_audioDir);
    // No media plugins: those installed with the stack are video codecs and
    // video displays (one of them brings a second Qt into the process); a
    // voice line needs none of them, and each loaded library is memory that
    // the process carries and the system pages through for as long as it runs.
    // The folder does not exist and only the administrator could make it.
    linphone_factory_set_msplugins_dir(factory, NoMediaPlugins);
    linphone_factory_set_data_dir(factory, dirWithSlash(base).constData());
    linphone_factory_set_config_dir(factory, dirWithSlash(base).constData());
    linphone_factory_set_download_dir(factory, dirWithSlash(base).constData());
}

void SipCore::createCore(LinphoneFactory *factory, LinphoneConfig *config)
{
    m_core = linphone_factory_create_core_with_config_3(factory, config, nullptr);
    linphone_config_unref(config);
    if (!m_core)
        throw ETapiError(QStringLiteral("the SIP stack could not be created"));

    linphone_core_set_user_data(m_core, this);
    m_cbs = linphone_factory_create_core_cbs(factory);
    linphone_core_cbs_set_user_data(m_cbs, this);
    linphone_core_cbs_set_call_state_changed(m_cbs, &SipCore::onCallState);
    linphone_core_cbs_set_dtmf_received(m_cbs, &SipCore::onDtmf);
    linphone_core_cbs_set_account_registration_state_changed(m_cbs, &SipCore::onRegistration);
    linphone_core_add_callbacks(m_core, m_cbs);

    // No GRUU: a registrar that grants one hands out an address of its own
    // making (without this side's port), and a proxy that relays a callee's
    // request in the dialog to it (a key as SIP INFO, the callee's BYE) sends
    // it where this program does not listen. Its Contact is its own address.
    linphone_core_remove_supported_tag(m_core, "gruu");
}

void SipCore::configureMedia(LinphoneFactory *factory, const SipCoreOptions &options)
{
    linphone_core_set_use_files(m_core, TRUE);
    linphone_core_set_play_file(m_core, nullptr);
    linphone_core_set_ring(m_core, nullptr);
    linphone_core_set_ringback(m_core, nullptr);
    linphone_core_enable_ipv6(m_core, FALSE);
    linphone_core_enable_video_capture(m_core, FALSE);
    linphone_core_enable_video_display(m_core, FALSE);
    // Without it every call starts with a complaint that video is wanted but off.
    LinphoneVideoActivationPolicy *video = linphone_factory_create_video_activation_policy(factory);
    linphone_video_activation_policy_set_automatically_initiate(video, FALSE);
    linphone_video_activation_policy_set_automatically_accept(video, FALSE);
    linphone_core_set_video_activation_policy(m_core, video);
    linphone_video_activation_policy_unref(video);
    linphone_core_enable_echo_cancellation(m_core, FALSE);
    linphone_core_enable_echo_limiter(m_core, FALSE);
    // G.711 has one rate: nothing to adapt; AVPF only serves rate control and video.
    linphone_core_enable_adaptive_rate_control(m_core, FALSE);
    linphone_core_set_avpf_mode(m_core, LinphoneAVPFDisabled);
    // Received audio is discarded: a jitter buffer that keeps re-tuning itself
    // for a listener is wasted work.
    linphone_core_enable_audio_adaptive_jittcomp(m_core, FALSE);
    // Filter timing statistics cost two clock readings per filter and tick.
    ms_factory_enable_statistics(linphone_core_get_ms_factory(m_core), FALSE);
    linphone_core_set_user_agent(m_core, options.userAgent.toUtf8().constData(), nullptr);
    // Random RTP ports: several cores on one machine (tests, the callee) must not collide.
    linphone_core_set_audio_port(m_core, -1);
    linphone_core_set_video_port(m_core, -1);

    // G.711 everywhere, Opus only where the peer has it; nothing else is negotiated.
    bctbx_list_t *types = linphone_core_get_audio_payload_types(m_core);
    for (bctbx_list_t *it = types; it; it = bctbx_list_next(it)) {
        auto *pt = static_cast<LinphonePayloadType *>(bctbx_list_get_data(it));
        const QByteArray mime = QByteArray(linphone_payload_type_get_mime_type(pt)).toUpper();
        const bool wanted = mime == "PCMU" || mime == "PCMA" || mime == "OPUS" || mime == "TELEPHONE-EVENT";
        linphone_payload_type_enable(pt, wanted);
    }
    bctbx_list_free_with_data(types, reinterpret_cast<bctbx_list_free_func>(linphone_payload_type_unref));
}

void SipCore::trustServers(const SipCoreOptions &options)
{
    // TLS peers are checked against the system's certificate authorities,
    // and those of the configured CA file (a private PBX's own) besides.
    linphone_core_verify_server_certificates(m_core, TRUE);
    linphone_core_verify_server_cn(m_core, TRUE);
    QByteArray trusted;
    QFile system(QString::fromLatin1(SystemRootCa));
    if (system.open(QIODevice::ReadOnly))
        trusted = system.readAll();
    if (!options.caFile.isEmpty()) {
        QFile extra(options.caFile);
        if (extra.open(QIODevice::ReadOnly))
            trusted += '\n' + extra.readAll();
        else
            qCWarning(lcSip).noquote() << "the CA file" << options.caFile << "cannot be read:" << extra.errorString();
    }
    if (options.caFile.isEmpty() || trusted.isEmpty()) {
        if (system.exists())
            linphone_core_set_root_ca(m_core, SystemRootCa);
        return;
    }
    // The stack takes one file: the system's authorities and the extra ones together.
    const QString bundle = QDir(QFileInfo(m_audioDir).path()).filePath(QStringLiteral("trusted-ca.pem"));
    QFile out(bundle);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(trusted) == trusted.size() && out.flush())
        linphone_core_set_root_ca(m_core, QFile::encodeName(bundle).constData());
    else
        qCWarning(lcSip).noquote() << "the trusted certificate authorities cannot be written to" << bundle;
}

void SipCore::openTransports(LinphoneFactory *factory, const SipCoreOptions &options)
{
    LinphoneTransports *transports = linphone_factory_create_transports(factory);
    const int port = options.port > 0 ? options.port : LC_SIP_TRANSPORT_RANDOM;
    const QString transport = options.transport.toUpper();
    linphone_transports_set_udp_port(transports, transport == QLatin1String("UDP") ? port : LC_SIP_TRANSPORT_DISABLED);
    linphone_transports_set_tcp_port(transports, transport == QLatin1String("TCP") ? port : LC_SIP_TRANSPORT_DISABLED);
    linphone_transports_set_tls_port(transports, transport == QLatin1String("TLS") ? port : LC_SIP_TRANSPORT_DISABLED);
    linphone_transports_set_dtls_port(transports, LC_SIP_TRANSPORT_DISABLED);
    const LinphoneStatus transportStatus = linphone_core_set_transports(m_core, transports);
    linphone_transports_unref(transports);

    const auto release = [this](bool started) {
        linphone_core_remove_callbacks(m_core, m_cbs);
        linphone_core_cbs_unref(m_cbs);
        if (started)
            linphone_core_stop(m_core);
        linphone_core_unref(m_core);
        m_core = nullptr;
    };
    if (transportStatus != 0 || linphone_core_start(m_core) != 0) {
        release(false);
        throw ETapiError(QCoreApplication::translate("SipCore", StackPortText).arg(options.port).arg(transport));
    }
    // The stack starts even when its SIP socket cannot be bound (a port that
    // another program holds): it would then run, and every call would fail
    // without a word of why.
    const int type = transport == QLatin1String("UDP") ? SOCK_DGRAM : SOCK_STREAM;
    if (findSocket(boundPort(), type) < 0) {
        const QString portText = options.port > 0 ? QString::number(options.port) : QStringLiteral("any");
        QString reason = options.port > 0 ? bindFailure(options.port, type, options.bindAddress) : QString();
        if (reason.isEmpty())
            reason = QCoreApplication::translate("SipCore", NoSocketText);
        release(true);
        throw SipPortError(QCoreApplication::translate("SipCore", ListenText).arg(portText, transport, reason));
    }
}

void SipCore::startIterating()
{
    connect(&m_iterate, &QTimer::timeout, this, &SipCore::iterate);
    m_soon.setSingleShot(true);
    m_soon.setTimerType(Qt::PreciseTimer);
    connect(&m_soon, &QTimer::timeout, this, &SipCore::iterate);
    watchSipSocket();
    addWakeableCore(this);
    // Busy at first: the transports come up, and an account's registration follows.
    setPace(Pace::Busy);
}

void SipCore::watchSipSocket()
{
    // Over UDP one socket carries all SIP traffic: a request that arrives
    // (a key sent as INFO, a BYE, an incoming call) is served at once, even
    // while the stack is iterated slowly. Over TCP and TLS each peer has a
    // connection of its own, and the pace alone serves them.
    if (m_sipUdpPort < 0) {
        LinphoneTransports *used = linphone_core_get_transports_used(m_core);
        m_sipUdpPort = qMax(0, linphone_transports_get_udp_port(used));
        linphone_transports_unref(used);
    }
    // The watched socket is looked for anew only when it is no longer the one.
    if (m_sipUdpPort == 0 || (m_sipSocket && listeningPortOf(int(m_sipSocket->socket()), SOCK_DGRAM) == m_sipUdpPort))
        return;
    const int fd = findSocket(m_sipUdpPort, SOCK_DGRAM);
    delete m_sipSocket;
    m_sipSocket = nullptr;
    if (fd < 0)
        return;
    m_sipSocket = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_sipSocket, &QSocketNotifier::activated, this, &SipCore::onSipReadable);
}

void SipCore::onSipReadable()
{
    ++m_datagramsSeen;
    // The stack reads the datagrams in its iteration. A flood (or a datagram
    // the stack leaves unread) is served at most at the busy pace.
    if (m_sinceTrafficIterate.isValid() && m_sinceTrafficIterate.elapsed() < TrafficIterateMs) {
        m_sipSocket->setEnabled(false);
        QTimer::singleShot(TrafficIterateMs, this, [this] {
            if (m_sipSocket)
                m_sipSocket->setEnabled(true);
        });
        return;
    }
    m_sinceTrafficIterate.start();
    iterate();
}

void SipCore::setCallIterateMs(int ms)
{
    m_callIterateMs = qMax(1, ms);
    if (m_core)
        setPace(currentPace());
}

int SipCore::callIterateMs() const
{
    return m_mediaOverrideReached ? m_callIterateMs : qMin(m_callIterateMs, FallbackCallIterateMs);
}

void SipCore::checkMediaOverride()
{
    // By now the call's RTP session and media ticker exist: when neither was
    // made here, an RFC 4733 key never wakes the stack, and only a faster
    // pace takes it in time.
    const int tickers = mediaTickersMade();
    const int sessions = rtpSessionsMade();
    m_mediaOverrideReached = tickers > 0 && sessions > 0;
    if (m_mediaOverrideReached)
        return;
    static std::once_flag once;
    std::call_once(once, [&] {
        qCWarning(lcSip).noquote()
            << QStringLiteral("the media library made %1 media tickers and %2 RTP sessions through this program's "
                              "definitions: its own calls do not reach them (%3). During calls the SIP stack now runs "
                              "every %4 ms, so that keys are still taken at once")
                   .arg(tickers)
                   .arg(sessions)
                   .arg(mediaOverrideOff() ? QStringLiteral("QUORLIN_NO_MEDIA_OVERRIDE is set")
                                           : QStringLiteral("a library linked with -Bsymbolic-functions or without interposition"))
                   .arg(FallbackCallIterateMs);
    });
}

void SipCore::iterateWithin(int ms)
{
    if (m_soon.isActive() && m_soon.remainingTime() <= ms)
        return;
    m_soon.start(qMax(0, ms));
}

void SipCore::iterate()
{
    linphone_core_iterate(m_core);
    // The stack keeps a record of every call in memory even without its call
    // history database; this program keeps its own history, and a run of months
    // would grow by a few KiB a call.
    if (m_callEnded && linphone_core_get_calls_nb(m_core) == 0) {
        m_callEnded = false;
        linphone_core_clear_call_logs(m_core);
    }
    setPace(currentPace());
}

SipCore::Pace SipCore::currentPace() const
{
    if (m_waitsForCalls)
        return Pace::Busy;
    for (const bctbx_list_t *it = linphone_core_get_account_list(m_core); it; it = bctbx_list_next(it)) {
        auto *account = static_cast<LinphoneAccount *>(bctbx_list_get_data(it));
        const LinphoneRegistrationState state = linphone_account_get_state(account);
        const LinphoneAccountParams *params = linphone_account_get_params(account);
        if (state == LinphoneRegistrationProgress
            || (state == LinphoneRegistrationNone && params && linphone_account_params_register_enabled(params)))
            return Pace::Busy;
    }
    const bctbx_list_t *calls = linphone_core_get_calls(m_core);
    if (!calls)
        return Pace::Idle;
    for (const bctbx_list_t *it = calls; it; it = bctbx_list_next(it))
        if (linphone_call_get_state(static_cast<LinphoneCall *>(bctbx_list_get_data(it))) != LinphoneCallStateStreamsRunning)
            return Pace::Busy;
    return Pace::InCall;
}

void SipCore::setPace(Pace pace)
{
    const int interval = pace == Pace::Busy ? BusyIterateMs : pace == Pace::InCall ? callIterateMs() : IdleIterateMs;
    if (m_iterate.isActive() && m_iterate.interval() == interval)
        return;
    // The stack may have opened its sockets anew (after a network change).
    if (pace != Pace::Busy)
        watchSipSocket();
    // Every wake-up costs more than the iteration itself: idle, the timer is
    // very coarse so that it fires together with the program's other
    // once-a-second timers.
    m_iterate.stop();
    m_iterate.setTimerType(Qt::CoarseTimer);
    m_iterate.start(interval);
}

SipCore::~SipCore()
{
    removeWakeableCore(this);
    // The stack closes the socket when it stops: the watch goes first.
    delete m_sipSocket;
    m_sipSocket = nullptr;
    if (!m_core)
        return;
    m_iterate.stop();
    linphone_core_terminate_all_calls(m_core);
    drainCalls(2000);
    linphone_core_remove_callbacks(m_core, m_cbs);
    linphone_core_cbs_unref(m_cbs);
    if (m_endsOffThread) {
        // The global pool is waited for when the application object goes.
        QThreadPool::globalInstance()->start([core = m_core] {
            linphone_core_stop(core);
            linphone_core_unref(core);
        });
        return;
    }
    linphone_core_stop(m_core);
    linphone_core_unref(m_core);
}

int SipCore::boundPort() const
{
    LinphoneTransports *used = linphone_core_get_transports_used(m_core);
    int port = linphone_transports_get_udp_port(used);
    if (port <= 0)
        port = linphone_transports_get_tcp_port(used);
    if (port <= 0)
        port = linphone_transports_get_tls_port(used);
    linphone_transports_unref(used);
    return port;
}

void SipCore::drainCalls(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (linphone_core_get_calls_nb(m_core) > 0 && clock.elapsed() < ms) {
        linphone_core_iterate(m_core);
        QThread::msleep(BusyIterateMs);
    }
    linphone_core_iterate(m_core);
}

void SipCore::onCallState(LinphoneCore *lc, LinphoneCall *call, LinphoneCallState state, const char *message)
{
    if (auto *self = static_cast<SipCore *>(linphone_core_get_user_data(lc))) {
        // A call that starts outside an iteration (a dial) needs the stack at once.
        self->setPace(Pace::Busy);
        if (state == LinphoneCallStateReleased)
            self->m_callEnded = true;
        // Telephone events of a call before this one are no keys of this one.
        if (state == LinphoneCallStateOutgoingInit || state == LinphoneCallStateIncomingReceived)
            clearRtpKeys();
        if (state == LinphoneCallStateStreamsRunning)
            self->checkMediaOverride();
        emit self->callStateChanged(call, state, QString::fromUtf8(message ? message : ""));
    }
}

void SipCore::onDtmf(LinphoneCore *lc, LinphoneCall *call, int dtmf)
{
    auto *self = static_cast<SipCore *>(linphone_core_get_user_data(lc));
    if (!self)
        return;
    // The stack hands over every telephone event that ended in RTP as a key;
    // a key without one came as SIP INFO.
    const KeyMethod method = takeRtpKey() ? KeyMethod::Rfc4733
        : rtpSessionsMade() > 0           ? KeyMethod::Info
                                          : KeyMethod::Unknown;
    emit self->dtmfReceived(call, QChar(static_cast<char16_t>(dtmf & 0xff)), method);
}

void SipCore::onRegistration(LinphoneCore *lc, LinphoneAccount *, LinphoneRegistrationState state, const char *message)
{
    auto *self = static_cast<SipCore *>(linphone_core_get_user_data(lc));
    if (self && state == LinphoneRegistrationProgress)
        self->setPace(Pace::Busy);
    if (self && (state == LinphoneRegistrationOk || state == LinphoneRegistrationFailed))
        emit self->registrationChanged(state == LinphoneRegistrationOk, QString::fromUtf8(message ? message : ""));
}

int sipStatusCode(LinphoneCall *call)
{
    const LinphoneErrorInfo *info = linphone_call_get_error_info(call);
    return info ? linphone_error_info_get_protocol_code(info) : 0;
}

QString sipReasonPhrase(LinphoneCall *call)
{
    const LinphoneErrorInfo *info = linphone_call_get_error_info(call);
    const char *phrase = info ? linphone_error_info_get_phrase(info) : nullptr;
    return QString::fromUtf8(phrase ? phrase : "");
}

bool callUnreachable(LinphoneCall *call)
{
    const LinphoneErrorInfo *info = linphone_call_get_error_info(call);
    if (!info)
        return false;
    // The stack gives a call whose transport failed (a refused connection, a
    // TLS handshake that failed) a 503 of its own with this reason; a peer's
    // 503 has another. Lost media is told apart by callLostMedia.
    const LinphoneReason reason = linphone_error_info_get_reason(info);
    const char *phrase = linphone_error_info_get_phrase(info);
    return (reason == LinphoneReasonIOError || reason == LinphoneReasonNoResponse)
        && !(phrase && std::strcmp(phrase, "Media lost") == 0);
}

bool callLostMedia(LinphoneCall *call)
{
    const LinphoneErrorInfo *info = linphone_call_get_error_info(call);
    if (!info || linphone_error_info_get_reason(info) != LinphoneReasonIOError)
        return false;
    const char *phrase = linphone_error_info_get_phrase(info);
    return phrase && std::strcmp(phrase, "Media lost") == 0;
}