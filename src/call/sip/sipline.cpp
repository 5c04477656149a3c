#include "sipline.h"

#include "job.h"
#include "numbercheck.h"
#include "sipcore.h"
#include "siptls.h"
#include "wavconvert.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <linphone/factory.h>
#include <linphone/player.h>

namespace {

// What the SIP line says in the job's log and in its errors. Call state
// names and SIP reason phrases stay as the protocol has them.
const char *const TextBadAccount = QT_TRANSLATE_NOOP("SipLine", "SIP アカウント '%1@%2' は正しいアドレスではありません");
const char *const TextCallUp = QT_TRANSLATE_NOOP("SipLine", "SIP 回線で通話中です");
const char *const TextNoCall = QT_TRANSLATE_NOOP("SipLine", "'%1'を再生できません: 通話がつながっていません");
const char *const TextNoPlayer = QT_TRANSLATE_NOOP("SipLine", "'%1'を再生できません: 通話に音声プレーヤーがありません");
const char *const TextCannotOpen = QT_TRANSLATE_NOOP("SipLine", "'%1'を再生できません: プレーヤーがファイルを開けません");
const char *const TextNoStart = QT_TRANSLATE_NOOP("SipLine", "'%1'を再生できません: プレーヤーが開始しません");
const char *const TextLineMessage = QT_TRANSLATE_NOOP("SipLine", "回線メッセージ %1 (%2, %3)");
const char *const TextNoAudioFor = QT_TRANSLATE_NOOP("SipLine", "%1 (連絡相手から %2 秒間音声が届きませんでした)");
const char *const TextNoAudio = QT_TRANSLATE_NOOP("SipLine", "%1 (連絡相手から音声が届きませんでした)");
// Faults of the line itself, told as such: not the callee's outcome.
const char *const TextPbxUnreachable = QT_TRANSLATE_NOOP("SipLine", "%1 の PBX に接続できません");
const char *const TextAccountRefused = QT_TRANSLATE_NOOP("SipLine", "PBX がこのプログラムのアカウントを拒否しました: %1");
const char *const TextCertificateRejected = QT_TRANSLATE_NOOP("SipLine", "PBX の証明書が受け入れられませんでした: %1");

// Sample rate in hertz that callAudioRate falls back on while no codec is known for the call.
constexpr int PcmRate = 8000;

// Why the line refuses a number, for the job's log.
const char *const TextEmptyNumber = QT_TRANSLATE_NOOP("SipLine", "空の番号にはダイヤルできません");
const char *const TextInvalidAddress = QT_TRANSLATE_NOOP("SipLine", "'%1'は正しい SIP アドレスではありません");
const char *const TextNoAccount =
    QT_TRANSLATE_NOOP("SipLine", "'%1'は SIP アドレスではなく、経由してダイヤルする SIP アカウントも設定されていません");
// Extra time after a file's length before its end is taken as reached, in
// case the player's end-of-file notice is lost: a wait must always end.
constexpr int PlayEndSlackMs = 500;
// From the start of a file to the stack's iteration that takes its
// end-of-file notice: its length and two media ticks.
constexpr int PlayEndNoticeMs = 40;

// Decides by the scheme alone, ignoring case and outer spaces: "SIP:anna@host" counts, while
// "anna@host" does not and so needs an account to be dialled.
bool isSipAddress(const QString &number)
{
    const QString n = number.trimmed();
    return n.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive)
        || n.startsWith(QLatin1String("sips:"), Qt::CaseInsensitive);
}

// Returns an empty string for a code outside this table; StatusText then shows the number alone,
// for example " (SIP 415)".
QString reasonPhrase(uint32_t code)
{
    switch (code) {
    case 401: return QStringLiteral("Unauthorized");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 407: return QStringLiteral("Proxy Authentication Required");
    case 408: return QStringLiteral("Request Timeout");
    case 480: return QStringLiteral("Temporarily Unavailable");
    case 484: return QStringLiteral("Address Incomplete");
    case 486: return QStringLiteral("Busy Here");
    case 487: return QStringLiteral("Request Terminated");
    case 488: return QStringLiteral("Not Acceptable Here");
    case 500: return QStringLiteral("Server Internal Error");
    case 503: return QStringLiteral("Service Unavailable");
    case 600: return QStringLiteral("Busy Everywhere");
    case 603: return QStringLiteral("Decline");
    default: return {};
    }
}

// Used only for attempts that never connected. Code 0 stands for no SIP response and counts as
// failed, as do the 5xx codes; what is left, such as 404 or 603, counts as refused.
QString historyOutcome(int code)
{
    if (code == 486 || code == 600)
        return QString::fromLatin1(CallHistory::Busy);
    if (code == 408 || code == 480)
        return QString::fromLatin1(CallHistory::NoAnswer);
    if (code == 0 || (code >= 500 && code < 600))
        return QString::fromLatin1(CallHistory::Failed);
    return QString::fromLatin1(CallHistory::Refused);
}

void onPlayerEof(LinphonePlayer *player);

// A reference to a call that a queued handler holds: given back when the
// handler has run, and also when it is dropped unrun because the line goes
// first (the stack reports the end of its calls while it stops).
std::shared_ptr<LinphoneCall> holdCall(LinphoneCall *call)
{
    return {linphone_call_ref(call), linphone_call_unref};
}

} // namespace

/** Plays the speech engine's WAV files through the call's player. */
class SipLine::SpeechSink : public AudioSink
{
public:
    explicit SpeechSink(SipLine &line) : m_line(line) {}
    void startSpeech(const QString &text, const QString &wavFile) override
    {
        Q_UNUSED(text);
        if (wavFile.isEmpty())
            return;
        // The call and its player are used on the line's thread only, so a request from another
        // thread is queued there. The file name is captured by value because the caller's string
        // may be gone by then, and Qt drops the queued call if the line is destroyed first.
        if (QThread::currentThread() == m_line.thread())
            m_line.playSpeech(wavFile);
        else
            QMetaObject::invokeMethod(&m_line, [line = &m_line, wavFile] { line->playSpeech(wavFile); },
                                      Qt::QueuedConnection);
    }
    void stopSpeech() override
    {
        // From another thread the stop is queued just like the start, so it cannot overtake a
        // start that the same thread posted earlier.
        if (QThread::currentThread() == m_line.thread())
            m_line.stopSpeech();
        else
            QMetaObject::invokeMethod(&m_line, [line = &m_line] { line->stopSpeech(); }, Qt::QueuedConnection);
    }

private:
    SipLine &m_line;
};

namespace {
// Plain C callback: it finds the line through the user data that startPlayer stored. The notice is
// queued, so the player is closed from the event loop and not inside its own callback. "playerEof"
// is looked up by name at run time, so renaming that method still compiles but breaks this call.
void onPlayerEof(LinphonePlayer *player)
{
    LinphonePlayerCbs *cbs = linphone_player_get_current_callbacks(player);
    auto *line = static_cast<SipLine *>(linphone_player_cbs_get_user_data(cbs));
    if (line)
        QMetaObject::invokeMethod(line, "playerEof", Qt::QueuedConnection);
}
} // namespace

SipAccount SipAccount::fromConfig(const TJobProp &config)
{
    SipAccount a;
    a.server = config.SIPServer.trimmed();
    a.user = config.SIPUser.trimmed();
    a.password = config.SIPPassword;
    a.displayName = config.SIPDisplayName;
    a.localPort = config.SIPLocalPort;
    a.transport = config.SIPTransport.trimmed().toUpper();
    a.dtmfMethod = config.SIPDtmfMethod.trimmed().toUpper();
    a.registerExpiry = config.SIPRegisterExpiry;
    a.bindAddress = config.SIPBindAddress.trimmed();
    a.caFile = config.SIPCaFile.trimmed();
    return a;
}

SipLine::SipLine(const SipAccount &account, const QString &dataDir, QObject *parent)
    : LineDevice(parent),
      m_account(account),
      m_dataDir(dataDir),
      m_history(dataDir.isEmpty() ? QString() : QDir(dataDir).filePath(QString::fromLatin1(CallHistory::FileName))),
      m_speechSink(std::make_unique<SpeechSink>(*this))
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &SipLine::startAttempt);
    m_pbxHeard.setSingleShot(true);
    connect(&m_pbxHeard, &QTimer::timeout, this, &SipLine::checkPbxHeard);
    m_reregister.setSingleShot(true);
    connect(&m_reregister, &QTimer::timeout, this, [this] { refreshRegistration(m_registration.reason); });
    m_udpRenew.setSingleShot(true);
    connect(&m_udpRenew, &QTimer::timeout, this, [this] {
        // Quietly: the state changes only when the registrar's answer does.
        if (LinphoneAccount *registered = m_sip ? linphone_core_get_default_account(m_sip->core()) : nullptr) {
            qCDebug(lcSip).noquote() << "renewing the registration of" << deviceName() << "over UDP";
            linphone_account_refresh_register(registered);
            m_sip->iterateWithin(0);
        }
    });
    m_playEnd.setSingleShot(true);
    // A coarse timer may fire 5% early and would cut a long file short.
    m_playEnd.setTimerType(Qt::PreciseTimer);
    connect(&m_playEnd, &QTimer::timeout, this, [this] { playerFinished(m_playSerial); });
}

SipLine::~SipLine()
{
    m_retryTimer.stop();
    m_pbxHeard.stop();
    m_reregister.stop();
    m_udpRenew.stop();
    if (m_call) {
        stopPlayer();
        linphone_call_terminate(m_call);
        releaseCall();
    }
    if (m_target)
        linphone_address_unref(m_target);
    m_sip.reset();
}

QString SipLine::deviceName() const
{
    if (!m_account.configured())
        return QString::fromLatin1(PlainName);
    return QStringLiteral("SIP: %1@%2").arg(m_account.user, m_account.server);
}

void SipLine::SetSelectedDevice(const QString &name)
{
    // The only device this object offers: any name selects it.
    Q_UNUSED(name);
    // Only a port failure is swallowed. Another error, such as an account that gives no valid
    // address, leaves this method before m_selected is set.
    try {
        ensureCore();
    } catch (const SipPortError &) {
        // Selected all the same: each number is refused with the reason.
    }
    m_selected = deviceName();
}

bool SipLine::start()
{
    try {
        ensureCore();
        return true;
    } catch (const std::exception &e) {
        m_startError = errorText(e);
        qCWarning(lcSip).noquote() << "the SIP line cannot start:" << m_startError;
        return false;
    }
}

int SipLine::sipPort() const
{
    return m_sip ? m_sip->boundPort() : 0;
}

void SipLine::ensureCore()
{
    if (m_sip)
        return;
    // A stack that could not listen is not started again at every turn: it
    // takes most of a second each time.
    if (m_sinceStartFailed.isValid() && m_sinceStartFailed.elapsed() < StartRetryMs)
        throw SipPortError(m_startError);
    SipCoreOptions options;
    options.dataDir = m_dataDir.isEmpty() ? QDir::tempPath() : m_dataDir;
    options.port = m_account.localPort;
    options.transport = m_account.transport.isEmpty() ? QStringLiteral("UDP") : m_account.transport;
    options.dtmfInfo = m_account.dtmfMethod == QLatin1String("INFO");
    options.bindAddress = m_account.bindAddress;
    options.caFile = m_account.caFile;
    std::unique_ptr<SipCore> sip;
    try {
        sip = std::make_unique<SipCore>(options, this);
    } catch (const SipPortError &e) {
        m_startError = e.message();
        m_sinceStartFailed.start();
        throw;
    }
    m_startError.clear();
    m_sinceStartFailed.invalidate();
    LinphoneCore *lc = sip->core();

    if (m_account.configured()) {
        const QByteArray user = m_account.user.toUtf8();
        const QByteArray server = m_account.server.toUtf8();
        const QByteArray host = server.split(':').first();
        LinphoneAddress *identity = linphone_core_create_address(lc, QByteArray("sip:" + user + "@" + server).constData());
        if (!identity)
            throw ETapiError(SipLine::tr(TextBadAccount).arg(m_account.user, m_account.server));
        if (!m_account.displayName.isEmpty())
            linphone_address_set_display_name(identity, m_account.displayName.toUtf8().constData());
        LinphoneAccountParams *params = linphone_core_create_account_params(lc);
        linphone_account_params_set_identity_address(params, identity);
        const QByteArray proxy = "sip:" + server + ";transport=" + options.transport.toLower().toUtf8();
        linphone_account_params_set_server_addr(params, proxy.constData());
        linphone_account_params_enable_register(params, TRUE);
        linphone_account_params_set_expires(params, qMax(MinRegisterExpiry, m_account.registerExpiry));
        // The password lives only in this in-memory auth info; the configuration is never written.
        LinphoneAuthInfo *auth = linphone_auth_info_new(user.constData(), nullptr, m_account.password.toUtf8().constData(),
                                                        nullptr, nullptr, host.constData());
        linphone_core_add_auth_info(lc, auth);
        linphone_auth_info_unref(auth);
        LinphoneAccount *account = linphone_core_create_account(lc, params);
        linphone_core_add_account(lc, account);
        linphone_core_set_default_account(lc, account);
        linphone_account_unref(account);
        linphone_account_params_unref(params);
        linphone_address_unref(identity);
    }

    connect(sip.get(), &SipCore::callStateChanged, this,
            [this](LinphoneCall *call, LinphoneCallState state, const QString &) {
                // Handle it from the event loop, outside the SIP stack's iteration:
                // the call engine's handlers wait and process events themselves.
                CallInfo info;
                info.code = sipStatusCode(call);
                info.phrase = sipReasonPhrase(call);
                info.mediaLost = callLostMedia(call);
                info.unreachable = callUnreachable(call);
                QMetaObject::invokeMethod(this, [this, held = holdCall(call), state, info] {
                    onCallState(held.get(), state, info);
                }, Qt::QueuedConnection);
            });
    // The stack's own messages are hidden by default: a refused registration
    // (a wrong password, an unknown user) is this line's to tell.
    connect(sip.get(), &SipCore::registrationChanged, this, &SipLine::onRegistration);
    connect(sip.get(), &SipCore::dtmfReceived, this, [this](LinphoneCall *call, QChar digit, SipCore::KeyMethod method) {
        QMetaObject::invokeMethod(this, [this, held = holdCall(call), digit, method] {
            onDigit(held.get(), digit, method);
        }, Qt::QueuedConnection);
    });
    m_sip = std::move(sip);
    if (m_account.configured())
        setRegistration(LineRegistration::State::Registering, QString());
}

void SipLine::DialNumber(const QString &number)
{
    if (m_call || m_retryTimer.isActive())
        throw ETapiError(SipLine::tr(TextCallUp));
    // A number this line cannot route is refused by the line, as a callee's
    // refusal is: the dial request itself succeeds, so the call sequence logs
    // the reason and goes on with its next number. So is every number while
    // the stack cannot listen on its port: no call could leave.
    QString refusal;
    QString outcome = QString::fromLatin1(CallHistory::Refused);
    try {
        ensureCore();
    } catch (const SipPortError &e) {
        refusal = e.message();
        outcome = QString::fromLatin1(CallHistory::Failed);
    }
    LinphoneCore *lc = m_sip ? m_sip->core() : nullptr;
    const QString dialled = number.trimmed();
    LinphoneAddress *target = nullptr;
    if (!lc) {
        // refused above
    } else if (dialled.isEmpty()) {
        refusal = SipLine::tr(TextEmptyNumber);
    } else if (isSipAddress(dialled)) {
        // The stack gets the address rebuilt from its checked parts, never the
        // text as given: nothing in it can become a header line of the INVITE.
        QString why;
        const std::optional<NumberCheck::Number> checked = NumberCheck::parse(dialled, &why);
        if (checked)
            target = linphone_core_create_address(lc, checked->text.toUtf8().constData());
        if (!target)
            refusal = SipLine::tr(TextInvalidAddress).arg(number) + (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
    } else if (!m_account.configured()) {
        refusal = SipLine::tr(TextNoAccount).arg(number);
    } else {
        target = linphone_core_interpret_url(lc, dialled.toUtf8().constData());
        if (!target)
            refusal = SipLine::tr(TextInvalidAddress).arg(number);
    }
    m_throughAccount = target && !isSipAddress(dialled);

    setCallAborted(false);
    if (m_target)
        linphone_address_unref(m_target);
    m_target = target;
    m_refusal = refusal;
    m_refusalOutcome = outcome;
    m_number = number;
    m_attempt = 0;
    ++m_callSerial;
    startAttempt();
}

void SipLine::startAttempt()
{
    const quint64 serial = m_callSerial;
    ++m_attempt;
    m_connected = false;
    m_inviteReported = false;
    m_attemptStart = Now();
    m_progress = LINECALLSTATE_DIALTONE;
    status(true, false, LINECALLSTATE_DIALTONE, 0);
    if (serial != m_callSerial)
        return; // aborted by the status handler

    if (!m_target) {
        // Refused by the line itself: no retry can help.
        qCWarning(lcSip).noquote() << "cannot dial:" << m_refusal;
        historyLine(m_refusalOutcome, 0);
        m_progress = LINECALLSTATE_IDLE;
        status(false, false, LINECALLSTATE_DISCONNECTED, RefusedByLine);
        setFinalFailure({QStringLiteral("not dialled"), 0});
        if (serial == m_callSerial)
            deliver([](LineEvents &e) { e.ApdTapiDeviceTapiFail(); });
        return;
    }

    LinphoneCore *lc = m_sip->core();
    LinphoneCallParams *params = linphone_core_create_call_params(lc, nullptr);
    linphone_call_params_enable_video(params, FALSE);
    LinphoneCall *call = linphone_core_invite_address_with_params(lc, m_target, params);
    linphone_call_params_unref(params);
    if (!call) {
        attemptFailed(0);
        return;
    }
    m_call = linphone_call_ref(call);
    // Over UDP a stopped PBX answers nothing and reports nothing: it is known
    // by its silence. Over TCP and TLS the connection itself fails at once.
    if (m_throughAccount && m_sip->watchesSipSocket()) {
        m_datagramsAtInvite = m_sip->datagramsSeen();
        m_pbxHeard.start(PbxSilenceMs);
    }
}

void SipLine::checkPbxHeard()
{
    if (!m_call || m_connected || m_sip->datagramsSeen() != m_datagramsAtInvite)
        return;
    qCWarning(lcSip).noquote() << "no answer at all from the PBX at" << m_account.server << "within" << PbxSilenceMs << "ms";
    linphone_call_terminate(m_call);
    releaseCall();
    lineFailed(SipLine::tr(TextPbxUnreachable).arg(m_account.server));
}

void SipLine::onRegistration(bool registered, const QString &message)
{
    using State = LineRegistration::State;
    if (registered) {
        m_reregister.stop();
        m_reregisterMs = RegisterRetryFirstMs;
        if (m_account.transport.isEmpty() || m_account.transport == QLatin1String("UDP"))
            m_udpRenew.start(UdpRenewMs);
        setRegistration(State::Registered, QString());
        return;
    }
    // The registrar's own status and words where it answered; the stack's otherwise.
    LinphoneAccount *account = m_sip ? linphone_core_get_default_account(m_sip->core()) : nullptr;
    const LinphoneErrorInfo *info = account ? linphone_account_get_error_info(account) : nullptr;
    const int code = info ? linphone_error_info_get_protocol_code(info) : 0;
    const char *phrase = info ? linphone_error_info_get_phrase(info) : nullptr;
    const LinphoneReason why = info ? linphone_error_info_get_reason(info) : LinphoneReasonNone;
    const bool unreachable = code == 0 || why == LinphoneReasonIOError || why == LinphoneReasonNoResponse;
    m_udpRenew.stop();
    // Tried again with a growing pause: the registrar may be back, or its
    // refusal may have been passing (a restart, a database that was down).
    if (!m_reregister.isActive()) {
        m_reregister.start(m_reregisterMs);
        m_reregisterMs = qMin(m_reregisterMs * 2, RegisterRetryMaxMs);
    }
    // A PBX whose certificate failed is reached but not trusted: the reason says which check failed.
    const QString certificate = unreachable ? certificateFault() : QString();
    setRegistration(unreachable ? State::Unreachable : State::Refused,
                    !certificate.isEmpty() ? certificate
                    : unreachable          ? message
                                           : QStringLiteral("%1 %2").arg(code).arg(QString::fromUtf8(phrase ? phrase : "")).trimmed());
}

void SipLine::setRegistration(LineRegistration::State state, const QString &reason)
{
    const LineRegistration next{state, reason};
    if (next == m_registration)
        return;
    m_registration = next;
    switch (state) {
    case LineRegistration::State::Registered:
        qCInfo(lcSip).noquote() << "registered as" << deviceName();
        break;
    case LineRegistration::State::Refused:
        qCWarning(lcSip).noquote() << "the registrar refused" << deviceName() << ":" << reason;
        break;
    case LineRegistration::State::Unreachable:
        qCWarning(lcSip).noquote() << "the registrar of" << deviceName() << "cannot be reached:" << reason;
        break;
    case LineRegistration::State::Registering:
        qCInfo(lcSip).noquote() << "registering" << deviceName() << (reason.isEmpty() ? QString() : QStringLiteral("after ") + reason);
        break;
    case LineRegistration::State::NotApplicable:
        break;
    }
    emit registrationChanged(m_registration);
}

void SipLine::refreshRegistration(const QString &why)
{
    LinphoneAccount *account = m_sip ? linphone_core_get_default_account(m_sip->core()) : nullptr;
    if (!account)
        return;
    qCInfo(lcSip).noquote() << "registering" << deviceName() << "again after" << why;
    if (m_registration.state == LineRegistration::State::Registered)
        setRegistration(LineRegistration::State::Registering, why);
    linphone_account_refresh_register(account);
    // Sent now, not at the idle stack's next turn.
    m_sip->iterateWithin(0);
}

QString SipLine::lineFaultOf(const CallInfo &info) const
{
    if (!m_throughAccount)
        return {};
    if (info.unreachable) {
        const QString certificate = certificateFault();
        return certificate.isEmpty() ? SipLine::tr(TextPbxUnreachable).arg(m_account.server) : certificate;
    }
    // A challenge the stack could not answer is for this program's
    // credentials. A 403 to a call through the account is the PBX's refusal
    // of the account ("403 Not registered" from a proxy that lost the
    // registration, a call the account may not make), not the callee's
    // outcome: a callee declines with 603 or is busy, and the line may
    // believe itself registered while a restarted registrar has forgotten it.
    const QString status = QStringLiteral("%1 %2").arg(info.code).arg(info.phrase.isEmpty() ? reasonPhrase(info.code) : info.phrase).trimmed();
    if (info.code == 401 || info.code == 407 || info.code == 403)
        return SipLine::tr(TextAccountRefused).arg(status);
    return {};
}

QString SipLine::certificateFault() const
{
    if (m_account.transport != QLatin1String("TLS"))
        return {};
    const QString host = m_account.server.section(u':', 0, 0);
    const SipTls::Flags flags = SipTls::rejection(host);
    return flags ? SipLine::tr(TextCertificateRejected).arg(SipTls::reasonText(flags, host)) : QString();
}

void SipLine::lineFailed(const QString &fault)
{
    const quint64 serial = m_callSerial;
    m_pbxHeard.stop();
    m_lineFault = fault;
    historyLine(QString::fromLatin1(CallHistory::LineFailed), 0);
    m_progress = LINECALLSTATE_IDLE;
    qCWarning(lcSip).noquote() << "attempt" << m_attempt << "to" << m_number << "failed on the line:" << fault;
    status(false, false, LINECALLSTATE_DISCONNECTED, LineFault);
    if (serial != m_callSerial)
        return;
    deliver([](LineEvents &e) { e.ApdTapiDeviceTapiFail(); });
    // Nobody can answer through a line that failed: the call ends now and the
    // call sequence goes on with its next number, instead of waiting out the
    // answer time for a callee the call never reached.
    if (serial == m_callSerial)
        setCallAborted(true);
}

void SipLine::onCallState(LinphoneCall *call, LinphoneCallState state, const CallInfo &info)
{
    if (call != m_call)
        return;
    switch (state) {
    case LinphoneCallStateOutgoingProgress:
        if (!m_inviteReported) {
            m_inviteReported = true;
            emit inviteSent();
            m_progress = LINECALLSTATE_PROCEEDING;
            status(false, false, LINECALLSTATE_PROCEEDING, 0);
        }
        break;
    case LinphoneCallStateOutgoingRinging:
    case LinphoneCallStateOutgoingEarlyMedia:
        m_pbxHeard.stop();
        if (m_progress != LINECALLSTATE_RINGBACK) {
            m_progress = LINECALLSTATE_RINGBACK;
            status(false, false, LINECALLSTATE_RINGBACK, 0);
        }
        break;
    case LinphoneCallStateStreamsRunning:
        // Connected only once audio flows: the player exists only from here on.
        if (!m_connected)
            reportConnected();
        break;
    case LinphoneCallStateError:
    case LinphoneCallStateEnd:
        // A call that the stack ended because no audio came carries a 503
        // that nobody sent: the reason is told as it is.
        m_pbxHeard.stop();
        if (m_connected) {
            calleeHungUp(info.mediaLost ? int(NoAudio) : info.code);
            break;
        }
        // A proxy that has lost this program's registration (a restarted
        // registrar) says so to the next call: the registration is renewed
        // now, not at its next refresh.
        if (m_throughAccount && (info.code == 403 || info.code == 404 || info.code == 481))
            refreshRegistration(QStringLiteral("%1 %2").arg(info.code).arg(info.phrase).trimmed());
        if (const QString fault = lineFaultOf(info); !fault.isEmpty()) {
            releaseCall();
            lineFailed(fault);
        } else {
            attemptFailed(info.code, info.phrase);
        }
        break;
    default:
        break;
    }
}

void SipLine::reportConnected()
{
    const quint64 serial = m_callSerial;
    m_connected = true;
    m_pbxHeard.stop();
    m_connectedClock.start();
    m_progress = LINECALLSTATE_CONNECTED;
    m_waveOutId = ++m_nextWaveOutId;
    if (m_waveOutId == 0)
        m_waveOutId = ++m_nextWaveOutId;
    // The connect event follows only when the status handler did not fail.
    if (!status(false, true, LINECALLSTATE_CONNECTED, 0) || serial != m_callSerial)
        return;
    if (m_progress == LINECALLSTATE_CONNECTED)
        deliver([](LineEvents &e) { e.ApdTapiDeviceTapiConnect(); });
}

void SipLine::attemptFailed(int code, const QString &phrase)
{
    const quint64 serial = m_callSerial;
    m_pbxHeard.stop();
    m_lastCode = code;
    m_lastPhrase = phrase;
    releaseCall();
    historyLine(historyOutcome(code), 0);
    const bool retry = isRetryable(code) && m_attempt < MaxAttempts;
    const uint32_t state = (code == 486 || code == 600) ? LINECALLSTATE_BUSY : LINECALLSTATE_DISCONNECTED;
    // Between attempts the line stays busy with this call.
    m_progress = retry ? state : LINECALLSTATE_IDLE;
    qCInfo(lcSip).noquote() << "attempt" << m_attempt << "to" << m_number << "failed with SIP" << code << phrase
                            << (retry ? "- retrying" : "- giving up");
    if (retry)
        m_retryTimer.start(m_retryWaitMs);
    status(false, false, state, static_cast<uint32_t>(code));
    if (!retry && serial == m_callSerial) {
        setFinalFailure(LineFailure::ofSipCode(code));
        deliver([](LineEvents &e) { e.ApdTapiDeviceTapiFail(); });
    }
}

void SipLine::calleeHungUp(int code)
{
    // Must come before releaseCall: the player is reached through m_call, and without it the file
    // would not be closed.
    stopPlayer();
    historyLine(QString::fromLatin1(CallHistory::Connected), m_connectedClock.elapsed() / 1000.0);
    releaseCall();
    m_progress = LINECALLSTATE_DISCONNECTED;
    m_waveOutId = 0;
    // The call engine's loop ends on this flag.
    setCallAborted(true);
    status(false, false, LINECALLSTATE_DISCONNECTED, static_cast<uint32_t>(code));
}

// Drops the line's reference without hanging up; where the call may still be up,
// linphone_call_terminate has to come first.
void SipLine::releaseCall()
{
    if (!m_call)
        return;
    linphone_call_unref(m_call);
    m_call = nullptr;
}

void SipLine::AbortCall()
{
    m_pbxHeard.stop();
    stopPlayer();
    setCallAborted(true);
    ++m_callSerial; // events still queued for the old call are dropped
    m_retryTimer.stop();
    if (m_call) {
        historyLine(m_connected ? QString::fromLatin1(CallHistory::Connected) : QString::fromLatin1(CallHistory::NoAnswer),
                    m_connected ? m_connectedClock.elapsed() / 1000.0 : 0);
        linphone_call_terminate(m_call);
        releaseCall();
    }
    m_connected = false;
    m_waveOutId = 0;
    m_progress = LINECALLSTATE_IDLE;
}

void SipLine::onDigit(LinphoneCall *call, QChar digit, SipCore::KeyMethod method)
{
    if (call != m_call || !m_connected)
        return;
    if (digit.isNull() || digit == u' ')
        return;
    // Sent even for a key that is swallowed below, and before a playing file is stopped.
    emit keyArrived(digit, method);
    if (m_playing == Playing::Wave) {
        // A key during a WAV file stops the file first; with DigitStopsWave
        // off the key is not reported and the file plays on.
        if (!DigitStopsWave())
            return;
        // The key is still reported after the stop. Speech is not stopped here; a key during
        // speech goes straight to the event.
        StopWave();
    }
    deliver([digit](LineEvents &e) { e.ApdTapiDeviceTapiDTMF(digit, 0); });
}

// `first` is set only for the dial tone that opens an attempt, `last` only for the connected
// state. The result tells reportConnected whether the connect event may follow.
bool SipLine::status(bool first, bool last, uint32_t state, uint32_t reason)
{
    return deliver([=](LineEvents &e) {
        e.ApdTapiDeviceTapiStatus(first, last, 0, LINE_CALLSTATE, state, reason, 0);
    });
}

bool SipLine::isRetryable(int sipCode)
{
    switch (sipCode) {
    case 0:   // no response at all, or a network error
    case 408:
    case 480:
    case 486:
    case 503:
        return true;
    default:
        return false;
    }
}

// Uses the start time of the attempt, so two failed attempts and a successful third give three
// lines for one dialled number.
void SipLine::historyLine(const QString &outcome, double connectedSeconds)
{
    m_history.append(m_attemptStart, m_number, outcome, connectedSeconds);
}

// Clock rate of the codec in use, so the file is converted to the rate of the call: 8000 for
// G.711, 48000 for Opus. Without a call, a codec or a positive rate it is PcmRate.
int SipLine::callAudioRate() const
{
    const LinphoneCallParams *params = m_call ? linphone_call_get_current_params(m_call) : nullptr;
    const LinphonePayloadType *pt = params ? linphone_call_params_get_used_audio_payload_type(params) : nullptr;
    const int rate = pt ? linphone_payload_type_get_clock_rate(pt) : 0;
    return rate > 0 ? rate : PcmRate;
}

void SipLine::PlayWave(const QString &fileName)
{
    startPlayer(fileName, Playing::Wave);
}

void SipLine::StopWave()
{
    if (m_playing == Playing::Wave)
        stopPlayer();
}

void SipLine::playSpeech(const QString &wavFile)
{
    // Speech may start from a queued call, and an exception must not escape into Qt's event loop.
    // So a failure is logged here, whereas PlayWave lets it reach its caller.
    try {
        startPlayer(wavFile, Playing::Speech);
    } catch (const std::exception &e) {
        qCWarning(lcSip).noquote() << "speech cannot be played into the call:" << errorText(e);
    }
}

void SipLine::stopSpeech()
{
    if (m_playing == Playing::Speech)
        stopPlayer();
}

// Returns null for 0 and for an id of an earlier connection, so old audio cannot get into a new
// call. The sink remains owned by the line.
AudioSink *SipLine::audioSink(int waveOutId)
{
    return waveOutId != 0 && waveOutId == m_waveOutId ? m_speechSink.get() : nullptr;
}

void SipLine::startPlayer(const QString &fileName, Playing kind)
{
    if (!m_call || !m_connected)
        throw ETapiWaveFail(SipLine::tr(TextNoCall).arg(fileName));
    stopPlayer();

    const QString target = QDir(m_sip->audioDir()).filePath(QStringLiteral("play-%1.wav").arg(kind == Playing::Wave ? "wave" : "speech"));
    const qint64 ms = m_conversions.convert(fileName, target, callAudioRate());

    LinphonePlayer *player = linphone_call_get_player(m_call);
    if (!player)
        throw ETapiWaveFail(SipLine::tr(TextNoPlayer).arg(fileName));
    if (m_playerCbsSerial != m_callSerial) {
        LinphonePlayerCbs *cbs = linphone_factory_create_player_cbs(linphone_factory_get());
        linphone_player_cbs_set_user_data(cbs, this);
        linphone_player_cbs_set_eof_reached(cbs, onPlayerEof);
        linphone_player_add_callbacks(player, cbs);
        linphone_player_cbs_unref(cbs);
        m_playerCbsSerial = m_callSerial;
    }
    if (linphone_player_open(player, QFile::encodeName(target).constData()) != 0)
        throw ETapiWaveFail(SipLine::tr(TextCannotOpen).arg(fileName));
    if (linphone_player_start(player) != 0) {
        linphone_player_close(player);
        throw ETapiWaveFail(SipLine::tr(TextNoStart).arg(fileName));
    }
    ++m_playSerial;
    m_playing = kind;
    m_playFile = target;
    m_playEnd.start(static_cast<int>(ms) + PlayEndSlackMs);
    // The player's end-of-file notice waits in the stack for an iteration:
    // one comes when the file is due to end, a tick or two after its length.
    m_sip->iterateWithin(static_cast<int>(ms) + PlayEndNoticeMs);
}

// With nothing playing it only stops the timer, so callers need not check first. Without a call
// just the state is reset.
void SipLine::stopPlayer()
{
    m_playEnd.stop();
    if (m_playing == Playing::None)
        return;
    m_playing = Playing::None;
    ++m_playSerial;
    if (m_call) {
        if (LinphonePlayer *player = linphone_call_get_player(m_call)) {
            linphone_player_pause(player);
            linphone_player_close(player);
        }
    }
}

void SipLine::playerEof()
{
    playerFinished(m_playSerial);
}

// Both the end-of-file notice and the fallback timer lead here. The first closes the player; a
// notice that then finds nothing playing has no effect.
void SipLine::playerFinished(quint64 serial)
{
    if (serial != m_playSerial || m_playing == Playing::None)
        return;
    stopPlayer();
}

QString SipLine::StatusText(uint32_t message, uint32_t state, uint32_t reason) const
{
    if (message != LINE_CALLSTATE)
        return SipLine::tr(TextLineMessage).arg(message).arg(state).arg(reason);
    QString text;
    switch (state) {
    case LINECALLSTATE_IDLE: text = QStringLiteral("Idle"); break;
    case LINECALLSTATE_DIALTONE: text = QStringLiteral("Dial tone"); break;
    case LINECALLSTATE_DIALING: text = QStringLiteral("Dialing"); break;
    case LINECALLSTATE_PROCEEDING: text = QStringLiteral("Call proceeding"); break;
    case LINECALLSTATE_RINGBACK: text = QStringLiteral("Ringing"); break;
    case LINECALLSTATE_BUSY: text = QStringLiteral("Busy"); break;
    case LINECALLSTATE_CONNECTED: text = QStringLiteral("Connected"); break;
    case LINECALLSTATE_DISCONNECTED: text = QStringLiteral("Disconnected"); break;
    default: text = QStringLiteral("Call state 0x%1").arg(state, 0, 16); break;
    }
    if (reason == RefusedByLine) {
        text += QStringLiteral(" (%1)").arg(m_refusal);
    } else if (reason == LineFault) {
        text += QStringLiteral(" (%1)").arg(m_lineFault);
    } else if (reason == NoAudio) {
        const int seconds = m_sip ? linphone_core_get_nortp_timeout(m_sip->core()) : 0;
        text = seconds > 0 ? SipLine::tr(TextNoAudioFor).arg(text).arg(seconds) : SipLine::tr(TextNoAudio).arg(text);
    } else if (reason != 0) {
        // The server's own words where it sent them ("403 Not registered").
        const QString phrase = int(reason) == m_lastCode && !m_lastPhrase.isEmpty() ? m_lastPhrase : reasonPhrase(reason);
        text += phrase.isEmpty() ? QStringLiteral(" (SIP %1)").arg(reason)
                                 : QStringLiteral(" (SIP %1 %2)").arg(reason).arg(phrase);
    }
    return text;
}
