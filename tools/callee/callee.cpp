/*
 * Plays the called party of a SIP call by a script, driven by the stack's call states and by
 * single-shot timers on the event loop. A new call is kept in m_call and then refused, left
 * ringing or answered after a delay. The first running audio stream sets the time from which keys
 * and hang-up are counted. The Released state closes the recording, drops the timers and the call,
 * and counts it towards the end. The members read by summary() hold the latest call's times and
 * codec, while digits and counts add up over the calls.
 */
#include "callee.h"

#include <QFile>
#include <QJsonArray>

#include <linphone/factory.h>
#include <linphone/misc.h>

#include <sndfile.h>

#include <cstdio>
#include <ctime>

namespace {

// Frames divided by the sample rate, so 80000 frames at 8000 Hz give 10 s. No file name, or a file
// that cannot be opened, gives 0.
double recordingSeconds(const QString &file)
{
    if (file.isEmpty())
        return 0;
    // libsndfile wants the format field zero when a file is opened for reading.
    SF_INFO info{};
    SNDFILE *f = sf_open(QFile::encodeName(file).constData(), SFM_READ, &info);
    if (!f)
        return 0;
    sf_close(f);
    return info.samplerate > 0 ? static_cast<double>(info.frames) / info.samplerate : 0;
}

// Writes the lowest byte first whatever the machine's own byte order; the four bytes must already
// exist in the array.
void putLe32(QByteArray &bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

quint32 le32(const QByteArray &bytes, qsizetype at)
{
    quint32 v = 0;
    // Without the cast to quint8 a byte from 0x80 up would be sign-extended and set the higher
    // bits too.
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(bytes[at + i])) << (8 * i);
    return v;
}

/**
 * Sets the sizes in the header of the recorded WAV file from the file itself.
 * The stack's recorder counts its own 44-byte header into the data, so that
 * players read past the end ("premature EOF"); the data runs to the file's end.
 */
void fixWavHeader(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return;
    QByteArray head = f.read(4096);
    const qint64 size = f.size();
    // Twelve bytes hold "RIFF", a size and "WAVE". The size fields have 32 bits, so a file too
    // long for them is left as it is.
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE" || size > 0xffffffffLL)
        return;
    // Walks from chunk to chunk; each starts with a four-byte name and a four-byte size, and both
    // must lie within the bytes read.
    for (qsizetype at = 12; at + 8 <= head.size();) {
        if (head.mid(at, 4) == "data") {
            // Neither size counts what comes before its own end: with "data" at 36 in a file of
            // 16044 bytes, the RIFF size becomes 16036 and the data size 16000.
            putLe32(head, 4, quint32(size - 8));
            putLe32(head, at + 4, quint32(size - at - 8));
            // Only the bytes up to the data size are written back, so the samples stay untouched.
            f.seek(0);
            f.write(head.left(at + 8));
            return;
        }
        const quint32 chunk = le32(head, at + 4);
        // A chunk of odd length is followed by a pad byte that its size leaves out: a size of 16
        // moves on by 24, a size of 5 by 14.
        at += 8 + qsizetype(chunk) + (chunk & 1);
    }
}

double monotonicNowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

int ms(double seconds)
{
    return static_cast<int>(seconds * 1000.0 + 0.5);
}

} // namespace

Callee::Callee(const CalleeScript &script, QObject *parent) : QObject(parent), m_script(script)
{
    SipCoreOptions options;
    options.dataDir = script.dataDir;
    options.port = script.port;
    options.transport = script.transport;
    options.bindAddress = QStringLiteral("127.0.0.1");
    options.dtmfInfo = script.dtmfInfo;
    options.userAgent = QStringLiteral("quorlin-callee");
    options.waitsForCalls = true;
    options.recordsCalls = true;
    m_sip = std::make_unique<SipCore>(options, this);
    if (!script.codec.isEmpty()) {
        // One codec besides the key events: the caller has to use it.
        bctbx_list_t *types = linphone_core_get_audio_payload_types(m_sip->core());
        for (bctbx_list_t *it = types; it; it = bctbx_list_next(it)) {
            auto *pt = static_cast<LinphonePayloadType *>(bctbx_list_get_data(it));
            const QString mime = QString::fromUtf8(linphone_payload_type_get_mime_type(pt));
            // Key events stay enabled because digits sent as RFC 4733 travel as this payload type.
            // A codec listed with several clock rates keeps them all.
            linphone_payload_type_enable(pt, mime.compare(script.codec, Qt::CaseInsensitive) == 0
                                                 || mime.compare(QLatin1String("telephone-event"), Qt::CaseInsensitive) == 0);
        }
        bctbx_list_free_with_data(types, reinterpret_cast<bctbx_list_free_func>(linphone_payload_type_unref));
    }
    // A call that is never answered rings until the caller gives up.
    linphone_core_set_inc_timeout(m_sip->core(), 24 * 3600);
    connect(m_sip.get(), &SipCore::callStateChanged, this,
            [this](LinphoneCall *call, LinphoneCallState state, const QString &) { onCallState(call, state); });
    connect(m_sip.get(), &SipCore::dtmfReceived, this, [this](LinphoneCall *, QChar d) { m_digitsHeard += d; });
    if (!script.registrar.isEmpty())
        registerAccount();
    m_clock.start();
    if (script.exitAfter > 0)
        QTimer::singleShot(ms(script.exitAfter), this, &Callee::finished);
}

// The timers have no parent and must be deleted here. The call is released while the SIP core
// still exists, since members are destroyed after this body.
Callee::~Callee()
{
    qDeleteAll(m_callTimers);
    if (m_call)
        linphone_call_unref(m_call);
}

// A new call is handled before the comparison with m_call, which does not hold it yet; after that,
// states of other calls are ignored.
void Callee::onCallState(LinphoneCall *call, LinphoneCallState state)
{
    if (state == LinphoneCallStateIncomingReceived) {
        ++m_incoming;
        // A second call is turned away as busy. It counts as incoming but not as ended, because
        // callEnded() passes over it.
        if (m_call) {
            linphone_call_decline(call, LinphoneReasonBusy);
            return;
        }
        // This reference keeps the pointer valid until callEnded() gives it back.
        m_call = linphone_call_ref(call);
        m_answered = m_streams = m_weHungUp = false;
        m_lastKeyAtMs = -1;
        m_inviteAtMs = m_clock.elapsed();
        if (const LinphoneAddress *from = linphone_call_get_remote_address(call)) {
            char *text = linphone_address_as_string(from);
            m_from = QString::fromUtf8(text);
            bctbx_free(text);
        }
        // A refusal code wins over noAnswer, and both win over the answer delay.
        if (m_script.refuseCode > 0) {
            LinphoneErrorInfo *ei = linphone_factory_create_error_info(linphone_factory_get());
            linphone_error_info_set(ei, "SIP", linphone_error_code_to_reason(m_script.refuseCode), m_script.refuseCode,
                                    nullptr, nullptr);
            linphone_call_decline_with_error_info(call, ei);
            linphone_error_info_unref(ei);
            m_refused << m_script.refuseCode;
            m_weHungUp = true;
        } else if (!m_script.noAnswer) {
            startCallTimer(ms(m_script.answerAfter), [this] { answer(); });
        }
        return;
    }
    if (call != m_call)
        return;
    switch (state) {
    case LinphoneCallStateStreamsRunning:
        // The state can come again within a call, for example after a re-INVITE; the flag keeps
        // the keys and the hang-up from being scheduled twice.
        if (!m_streams)
            streamsRunning();
        break;
    case LinphoneCallStateEnd:
    case LinphoneCallStateError:
        // Takes the end once per call: an end time before the current INVITE belongs to the
        // previous call. With an end at 9000 and an INVITE at 12000 the new end is stored, and a
        // further end state changes nothing.
        if (m_endedAtMs < 0 || m_endedAtMs < m_inviteAtMs) {
            m_endedAtMs = m_clock.elapsed();
            m_endCode = linphone_error_info_get_protocol_code(linphone_call_get_error_info(call));
            m_hungUpBy = m_weHungUp ? QStringLiteral("callee") : QStringLiteral("caller");
        }
        break;
    case LinphoneCallStateReleased:
        callEnded(call);
        break;
    default:
        break;
    }
}

void Callee::answer()
{
    // The caller may have given up while the answer timer ran, so only a call that still rings is
    // accepted.
    if (!m_call || linphone_call_get_state(m_call) != LinphoneCallStateIncomingReceived)
        return;
    LinphoneCallParams *params = linphone_core_create_call_params(m_sip->core(), m_call);
    linphone_call_params_enable_video(params, FALSE);
    if (!m_script.recordFile.isEmpty()) {
        // An old recording must go first, or its length could be taken for this call's. The name
        // has to be set before the call is accepted, as the later start of the recording takes
        // none.
        QFile::remove(m_script.recordFile);
        linphone_call_params_set_record_file(params, QFile::encodeName(m_script.recordFile).constData());
    }
    linphone_call_accept_with_params(m_call, params);
    linphone_call_params_unref(params);
}

void Callee::streamsRunning()
{
    m_streams = true;
    m_answered = true;
    const LinphoneCallParams *current = linphone_call_get_current_params(m_call);
    const LinphonePayloadType *used = current ? linphone_call_params_get_used_audio_payload_type(current) : nullptr;
    m_codec = used ? QString::fromUtf8(linphone_payload_type_get_mime_type(used)) : QString();
    m_answeredAtMs = m_clock.elapsed();
    if (!m_script.recordFile.isEmpty()) {
        linphone_call_start_recording(m_call);
        m_recording = true;
    }
    // The timers all start now, side by side, so delays do not add up: 1@3 and 9@8 fire after 3000
    // and 8000 ms.
    for (const CalleeScript::Key &key : std::as_const(m_script.keys)) {
        const QChar digit = key.digit;
        startCallTimer(ms(key.at), [this, digit] { sendKey(digit); });
    }
    if (m_script.hangupAfter >= 0) {
        startCallTimer(ms(m_script.hangupAfter), [this] {
            if (!m_call)
                return;
            // Set before the call is terminated, because the end state reads it to tell who hung
            // up.
            m_weHungUp = true;
            linphone_call_terminate(m_call);
            std::fprintf(stderr, "quorlin-callee: hung up (monotonic %.3f ms)\n", monotonicNowMs());
            std::fflush(stderr);
        });
    }
}

void Callee::registerAccount()
{
    // A phone behind a PBX: registered as user@host, calls come through the proxy.
    LinphoneCore *lc = m_sip->core();
    const QByteArray user = m_script.registerUser.toUtf8();
    const QByteArray server = m_script.registrar.toUtf8();
    LinphoneAddress *identity = linphone_core_create_address(lc, QByteArray("sip:" + user + "@" + server).constData());
    // With an address that cannot be parsed the callee runs on unregistered and still takes direct
    // calls.
    if (!identity) {
        std::fprintf(stderr, "quorlin-callee: cannot register at %s\n", server.constData());
        return;
    }
    LinphoneAccountParams *params = linphone_core_create_account_params(lc);
    linphone_account_params_set_identity_address(params, identity);
    const QByteArray proxy = "sip:" + server + ";transport=" + m_script.transport.toLower().toUtf8();
    linphone_account_params_set_server_addr(params, proxy.constData());
    linphone_account_params_enable_register(params, TRUE);
    LinphoneAuthInfo *auth = linphone_auth_info_new(user.constData(), nullptr, m_script.registerPassword.toUtf8().constData(),
                                                    nullptr, nullptr, server.split(':').first().constData());
    linphone_core_add_auth_info(lc, auth);
    linphone_auth_info_unref(auth);
    LinphoneAccount *account = linphone_core_create_account(lc, params);
    linphone_core_add_account(lc, account);
    linphone_core_set_default_account(lc, account);
    linphone_account_unref(account);
    linphone_account_params_unref(params);
    linphone_address_unref(identity);
    connect(m_sip.get(), &SipCore::registrationChanged, this, [](bool registered, const QString &reason) {
        std::fprintf(stderr, "quorlin-callee: registration %s: %s\n", registered ? "ok" : "failed", qPrintable(reason));
        std::fflush(stderr);
    });
}

// The timers stay in m_callTimers, fired or not, until the call is released, so that no key or
// hang-up of one call reaches the next.
void Callee::startCallTimer(int delayMs, const std::function<void()> &action)
{
    // Precise: a coarse timer may be off by 5% of its delay, and keys scheduled
    // half a second apart would then leave together.
    auto *t = new QTimer;
    t->setSingleShot(true);
    t->setTimerType(Qt::PreciseTimer);
    connect(t, &QTimer::timeout, this, action);
    t->start(delayMs);
    m_callTimers << t;
}

void Callee::sendKey(QChar digit)
{
    // Two keys sent at the same moment reach the caller as one: keep them apart.
    const qint64 sinceLast = m_clock.elapsed() - m_lastKeyAtMs;
    // Checked again at each try: of three keys due at 3000 ms the first goes at once, the others
    // wait until 3250, where one goes and the last waits until 3500.
    if (m_lastKeyAtMs >= 0 && sinceLast < MinKeyGapMs) {
        startCallTimer(static_cast<int>(MinKeyGapMs - sinceLast), [this, digit] { sendKey(digit); });
        return;
    }
    // A key that falls outside running audio is reported as not sent and is not tried again; it
    // does not delay the next one.
    const bool sent = m_call && linphone_call_get_state(m_call) == LinphoneCallStateStreamsRunning
        && linphone_call_send_dtmf(m_call, static_cast<char>(digit.toLatin1())) == 0;
    if (sent) {
        m_digitsSent += digit;
        m_lastKeyAtMs = m_clock.elapsed();
    }
    // The monotonic clock is the same for every process of the machine: a
    // caller can measure the time from here to its own reaction.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "quorlin-callee: key %c %s at %.3f s after the answer (monotonic %.3f ms)\n", digit.toLatin1(),
                 sent ? "sent" : "NOT sent", (m_clock.elapsed() - m_answeredAtMs) / 1000.0,
                 static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6);
}

void Callee::callEnded(LinphoneCall *call)
{
    if (call != m_call)
        return;
    // The recorder must have stopped before the header is set, since the sizes are taken from the
    // file's final length.
    if (m_recording) {
        linphone_call_stop_recording(call);
        fixWavHeader(m_script.recordFile);
    }
    m_recording = false;
    qDeleteAll(m_callTimers);
    m_callTimers.clear();
    linphone_call_unref(m_call);
    m_call = nullptr;
    // Emitted from the event loop rather than here, inside a callback of the SIP stack.
    if (++m_ended >= m_script.calls)
        QTimer::singleShot(0, this, &Callee::finished);
}

QJsonObject Callee::summary() const
{
    QJsonArray refused;
    for (int code : m_refused)
        refused << code;
    QJsonObject o;
    // The port really bound, which differs from the script's when that is 0.
    o[QStringLiteral("port")] = port();
    o[QStringLiteral("calls")] = m_incoming;
    o[QStringLiteral("answered")] = m_answered;
    o[QStringLiteral("refused")] = refused;
    o[QStringLiteral("hungUpBy")] = m_hungUpBy;
    o[QStringLiteral("endCode")] = m_endCode;
    o[QStringLiteral("from")] = m_from;
    o[QStringLiteral("dtmf")] = m_script.dtmfInfo ? QStringLiteral("info") : QStringLiteral("rfc4733");
    o[QStringLiteral("digitsSent")] = m_digitsSent;
    o[QStringLiteral("digitsHeard")] = m_digitsHeard;
    o[QStringLiteral("inviteAtMs")] = m_inviteAtMs;
    o[QStringLiteral("answeredAtMs")] = m_answeredAtMs;
    o[QStringLiteral("endedAtMs")] = m_endedAtMs;
    // An answer at 1200 and an end at 9700 give 8.5 s; without an end after the answer it is 0.
    o[QStringLiteral("connectedSeconds")] =
        m_answeredAtMs >= 0 && m_endedAtMs >= m_answeredAtMs ? (m_endedAtMs - m_answeredAtMs) / 1000.0 : 0.0;
    o[QStringLiteral("codec")] = m_codec;
    o[QStringLiteral("record")] = m_script.recordFile;
    o[QStringLiteral("recordSeconds")] = recordingSeconds(m_script.recordFile);
    return o;
}
