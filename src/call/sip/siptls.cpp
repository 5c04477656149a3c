#include "siptls.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QStringList>

#include <belle-sip/belle-sip.h>
#include <bctoolbox/crypto.h>

#include <arpa/inet.h>
#include <dlfcn.h>

#include <cstdlib>

namespace {

const char *const TextNotTrusted = QT_TRANSLATE_NOOP("SipTls", "信頼された認証局の署名がありません");
const char *const TextNotForHost = QT_TRANSLATE_NOOP("SipTls", "%1 のための証明書ではありません");
const char *const TextExpired = QT_TRANSLATE_NOOP("SipTls", "有効期限が切れています");
const char *const TextNotYetValid = QT_TRANSLATE_NOOP("SipTls", "まだ有効ではありません");
const char *const TextRevoked = QT_TRANSLATE_NOOP("SipTls", "失効しています");
const char *const TextMissing = QT_TRANSLATE_NOOP("SipTls", "証明書が送られませんでした");
const char *const TextOther = QT_TRANSLATE_NOOP("SipTls", "検証できません (0x%1)");

template <typename Function>
Function stackDefinition(const char *name)
{
    const auto function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    if (!function)
        std::abort(); // the stack's libraries are linked in: cannot happen
    return function;
}

QMutex g_lock;
QHash<const void *, QString> g_hostOfContext; // the name each TLS context checks its peer for
QHash<QString, SipTls::Flags> g_rejections;   // host -> flags of its last failed handshake

// The handshake under way on this thread: its context's host, and the flags
// its certificate check left. The check runs inside the handshake call.
thread_local const QString *t_host = nullptr;
thread_local SipTls::Flags t_flags = 0;

bool isIpLiteral(const QString &host)
{
    unsigned char buffer[16];
    const QByteArray h = host.toLatin1();
    return inet_pton(AF_INET, h.constData(), buffer) == 1 || inet_pton(AF_INET6, h.constData(), buffer) == 1;
}

QString canonicalIp(const QString &host)
{
    unsigned char buffer[16];
    char text[INET6_ADDRSTRLEN] = {};
    const QByteArray h = host.toLatin1();
    if (inet_pton(AF_INET, h.constData(), buffer) == 1)
        return QString::fromLatin1(inet_ntop(AF_INET, buffer, text, sizeof text));
    if (inet_pton(AF_INET6, h.constData(), buffer) == 1)
        return QString::fromLatin1(inet_ntop(AF_INET6, buffer, text, sizeof text));
    return {};
}

// Called for each certificate of the chain, the peer's own last (depth 0).
void verifyCertificate(void *, bctbx_x509_certificate_t *cert, int depth, uint32_t *flags)
{
    if (!flags || !t_host)
        return;
    if (depth == 0 && (*flags & BCTBX_CERTIFICATE_VERIFY_BADCERT_CN_MISMATCH) && isIpLiteral(*t_host)) {
        // The library wants room for one byte more than the certificate.
        const int length = bctbx_x509_certificate_get_der_length(cert);
        QByteArray der(qMax(0, length) + 1, '\0');
        const bool read = length > 0
            && bctbx_x509_certificate_get_der(cert, reinterpret_cast<unsigned char *>(der.data()), size_t(der.size())) == 0;
        der.truncate(qMax(0, length));
        if (read && SipTls::ipNames(der).contains(canonicalIp(*t_host)))
            *flags &= ~uint32_t(BCTBX_CERTIFICATE_VERIFY_BADCERT_CN_MISMATCH);
    }
    t_flags |= *flags;
}

// One DER element: its tag, and where its contents lie in `der`.
struct Element
{
    unsigned char tag = 0;
    qsizetype start = 0, size = 0;
    qsizetype end() const { return start + size; }
};

bool readElement(const QByteArray &der, qsizetype at, qsizetype limit, Element &out)
{
    if (at + 2 > limit)
        return false;
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(der[i]); };
    out.tag = byte(at);
    qsizetype length = byte(at + 1);
    qsizetype pos = at + 2;
    if (length & 0x80) {
        const int count = int(length & 0x7f);
        if (count < 1 || count > 3 || pos + count > limit)
            return false;
        length = 0;
        for (int i = 0; i < count; ++i)
            length = (length << 8) | byte(pos++);
    }
    if (pos + length > limit)
        return false;
    out.start = pos;
    out.size = length;
    return true;
}

} // namespace

QStringList SipTls::ipNames(const QByteArray &der)
{
    // The subjectAltName extension (2.5.29.17): its OID, an optional
    // "critical" flag, and an OCTET STRING holding the names, among them IP
    // addresses as [7] with 4 or 16 bytes.
    static const QByteArray sanOid("\x06\x03\x55\x1d\x11", 5);
    QStringList out;
    for (qsizetype at = der.indexOf(sanOid); at >= 0; at = der.indexOf(sanOid, at + 1)) {
        Element e;
        qsizetype pos = at + sanOid.size();
        if (!readElement(der, pos, der.size(), e))
            continue;
        if (e.tag == 0x01) { // critical
            pos = e.end();
            if (!readElement(der, pos, der.size(), e))
                continue;
        }
        Element names;
        if (e.tag != 0x04 || !readElement(der, e.start, e.end(), names) || names.tag != 0x30)
            continue;
        for (qsizetype p = names.start; p < names.end();) {
            Element name;
            if (!readElement(der, p, names.end(), name))
                break;
            if (name.tag == 0x87 && (name.size == 4 || name.size == 16)) {
                char text[INET6_ADDRSTRLEN] = {};
                if (inet_ntop(name.size == 4 ? AF_INET : AF_INET6, der.constData() + name.start, text, sizeof text))
                    out << QString::fromLatin1(text);
            }
            p = name.end();
        }
        break;
    }
    return out;
}

SipTls::Flags SipTls::rejection(const QString &host)
{
    QMutexLocker lock(&g_lock);
    return g_rejections.value(host);
}

QString SipTls::reasonText(Flags flags, const QString &host)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("SipTls", text); };
    QStringList reasons;
    if (flags & BCTBX_CERTIFICATE_VERIFY_BADCERT_MISSING)
        reasons << tr(TextMissing);
    if (flags & BCTBX_CERTIFICATE_VERIFY_BADCERT_NOT_TRUSTED)
        reasons << tr(TextNotTrusted);
    if (flags & BCTBX_CERTIFICATE_VERIFY_BADCERT_CN_MISMATCH)
        reasons << tr(TextNotForHost).arg(host);
    if (flags & BCTBX_CERTIFICATE_VERIFY_BADCERT_EXPIRED)
        reasons << tr(TextExpired);
    if (flags & BCTBX_CERTIFICATE_VERIFY_BADCERT_FUTURE)
        reasons << tr(TextNotYetValid);
    if (flags & BCTBX_CERTIFICATE_VERIFY_BADCERT_REVOKED)
        reasons << tr(TextRevoked);
    const Flags known = BCTBX_CERTIFICATE_VERIFY_BADCERT_MISSING | BCTBX_CERTIFICATE_VERIFY_BADCERT_NOT_TRUSTED
        | BCTBX_CERTIFICATE_VERIFY_BADCERT_CN_MISMATCH | BCTBX_CERTIFICATE_VERIFY_BADCERT_EXPIRED
        | BCTBX_CERTIFICATE_VERIFY_BADCERT_FUTURE | BCTBX_CERTIFICATE_VERIFY_BADCERT_REVOKED;
    if (flags & ~known)
        reasons << tr(TextOther).arg(flags & ~known, 0, 16);
    return reasons.join(QStringLiteral(", "));
}

// The stack's definitions, taken here (see siptls.h); each calls the stack's own.

extern "C" belle_tls_crypto_config_t *belle_tls_crypto_config_new(void)
{
    static const auto create = stackDefinition<belle_tls_crypto_config_t *(*)()>("belle_tls_crypto_config_new");
    belle_tls_crypto_config_t *config = create();
    if (config)
        belle_tls_crypto_config_set_verify_callback(config, verifyCertificate, nullptr);
    return config;
}

extern "C" int32_t bctbx_ssl_set_hostname(bctbx_ssl_context_t *ctx, const char *hostname)
{
    static const auto set = stackDefinition<int32_t (*)(bctbx_ssl_context_t *, const char *)>("bctbx_ssl_set_hostname");
    {
        QMutexLocker lock(&g_lock);
        if (hostname)
            g_hostOfContext.insert(ctx, QString::fromUtf8(hostname));
        else
            g_hostOfContext.remove(ctx);
    }
    return set(ctx, hostname);
}

extern "C" int32_t bctbx_ssl_handshake(bctbx_ssl_context_t *ctx)
{
    static const auto handshake = stackDefinition<int32_t (*)(bctbx_ssl_context_t *)>("bctbx_ssl_handshake");
    QString host;
    {
        QMutexLocker lock(&g_lock);
        host = g_hostOfContext.value(ctx);
    }
    t_host = &host;
    t_flags = 0;
    const int32_t result = handshake(ctx);
    t_host = nullptr;
    const bool waiting = result == BCTBX_ERROR_NET_WANT_READ || result == BCTBX_ERROR_NET_WANT_WRITE;
    if (!waiting && !host.isEmpty()) {
        QMutexLocker lock(&g_lock);
        if (result == 0)
            g_rejections.remove(host);
        else if (t_flags != 0)
            g_rejections.insert(host, t_flags);
        // Done with this context's handshake: its name is no longer needed.
        g_hostOfContext.remove(ctx);
    }
    return result;
}
