/*
 * Ties the HTTP server to the API and decides whether it may start. Requests go from the server to
 * HttpApi::handle(), and what the server turns away itself reaches the same refusal log through
 * signals. start() checks address, exposure, token and TLS files in turn and opens the port only
 * when all of them pass, so a failed start leaves nothing listening.
 */
#include "httpreceiver.h"

#include "context.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslKey>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

namespace {

// True when the private key in `keyPem` is the key of `certificate`: a pair
// that does not belong together would listen and fail every handshake.
bool keyBelongsTo(const QSslCertificate &certificate, const QByteArray &keyPem)
{
    const QByteArray certPem = certificate.toPem();
    // The memory BIOs read the caller's bytes in place without copying them, so certPem and keyPem
    // must outlive them.
    BIO *certBio = BIO_new_mem_buf(certPem.constData(), int(certPem.size()));
    BIO *keyBio = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
    X509 *cert = certBio ? PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr) : nullptr;
    // No pass phrase: a key that asks for one is refused elsewhere.
    EVP_PKEY *key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, [](char *, int, int, void *) { return 0; }, nullptr)
                           : nullptr;
    const bool belongs = cert && key && X509_check_private_key(cert, key) == 1;
    // The free functions accept null, so this one path serves a failed parse too. The error queue
    // is cleared because OpenSSL keeps it per thread, and a leftover entry could be taken for the
    // error of a later TLS call.
    EVP_PKEY_free(key);
    X509_free(cert);
    BIO_free(keyBio);
    BIO_free(certBio);
    ERR_clear_error();
    return belongs;
}

std::optional<QSslConfiguration> tlsConfiguration(const TJobProp &config, QString *why)
{
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(config.HttpCertificate, QSsl::Pem);
    if (chain.isEmpty()) {
        *why = QStringLiteral("no certificate can be read from '%1'").arg(config.HttpCertificate);
        return std::nullopt;
    }
    QFile keyFile(config.HttpKey);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("the key file '%1' cannot be read: %2").arg(config.HttpKey, keyFile.errorString());
        return std::nullopt;
    }
    const QByteArray pem = keyFile.readAll();
    QSslKey key;
    // QSslKey has to be told the algorithm and is null when the PEM does not fit it, so each is
    // tried until one reads the key.
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(pem, algorithm, QSsl::Pem);
        if (!key.isNull())
            break;
    }
    if (key.isNull()) {
        *why = QStringLiteral("'%1' holds no private key that can be read (PEM, without a pass phrase)").arg(config.HttpKey);
        return std::nullopt;
    }
    // The server's own certificate must come first in the file, with any intermediate ones after
    // it, since only the first is compared with the key.
    if (!keyBelongsTo(chain.constFirst(), pem)) {
        *why = QStringLiteral("the key in '%1' is not the key of the certificate in '%2'").arg(config.HttpKey, config.HttpCertificate);
        return std::nullopt;
    }
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setLocalCertificateChain(chain);
    ssl.setPrivateKey(key);
    // Clients are not asked for a certificate; they identify themselves with the token.
    ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    return ssl;
}

} // namespace

HttpReceiver::HttpReceiver(Context &ctx, JobService &jobs, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_api(ctx, jobs), m_server([this](const HttpRequest &r) { return m_api.handle(r); }), m_silencer(ctx)
{
    // What the server refuses before the API sees it is logged with the API's refusals.
    connect(&m_server, &HttpServer::refused, this,
            [this](int status, const QString &reason, const QHostAddress &peer) { m_api.refusals().refused(status, reason, peer); });
    connect(&m_server, &HttpServer::handshakeFailed, this,
            [this](const QString &reason, const QHostAddress &peer) { m_api.refusals().handshakeFailed(reason, peer); });
}

HttpReceiver::~HttpReceiver() = default;

// On failure the reason goes to error, which may be null, and the result is false.
bool HttpReceiver::start(const QString &listen, QString *error)
{
    QString why;
    auto fail = [&](const QString &text) {
        if (error)
            *error = QStringLiteral("HTTP receiver: ") + text;
        return false;
    };
    const std::optional<ListenAddress> where = ListenAddress::parse(listen, &why);
    if (!where)
        return fail(why);
    if (const QString problem = HttpSettings::exposureProblem(where->address, m_ctx.Config); !problem.isEmpty())
        return fail(problem);
    if (m_ctx.Config.HttpToken.isEmpty())
        return fail(QStringLiteral("no token is set (Config_HttpToken)"));
    QSslConfiguration ssl;
    // One of the two files is enough to ask for TLS, so a half-filled setting ends in an error
    // rather than in a quiet fall back to plain HTTP.
    if (!m_ctx.Config.HttpCertificate.isEmpty() || !m_ctx.Config.HttpKey.isEmpty()) {
        const std::optional<QSslConfiguration> tls = tlsConfiguration(m_ctx.Config, &why);
        if (!tls)
            return fail(why);
        ssl = *tls;
    }
    if (!m_server.listen(where->address, where->port, ssl, &why))
        return fail(QStringLiteral("cannot listen on %1: %2").arg(listen, why));
    qCInfo(lcHttp).noquote() << "listening on" << (ssl.isNull() ? "http://" : "https://") + listen.trimmed();
    return true;
}

void HttpReceiver::stop()
{
    m_server.close();
}
