/*
 * Tries out the HTTP receiver's settings with one real request. The listen address is parsed
 * first; then a GET with the token goes out through a network manager of its own, and the signal
 * handlers judge the certificate and turn the outcome into a translated text for the callback. The
 * manager is also the context of both connections, so when its owner destroys it the handlers go
 * with it.
 */
#include "httpconnectiontest.h"

#include "httpsettings.h"
#include "job.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>

namespace {

constexpr int TimeoutMs = 5000;

// The outcome as the settings dialog's HTTP page shows it, translated in that page's context.
const char *const TestOk = QT_TRANSLATE_NOOP("HttpReceiverPage", "接続できました (HTTP %1)。");
const char *const TestUnauthorized = QT_TRANSLATE_NOOP("HttpReceiverPage", "接続できましたが、トークンが受け付けられませんでした。");
const char *const TestFailed = QT_TRANSLATE_NOOP("HttpReceiverPage", "接続できませんでした: %1");
const char *const TestNoAddress = QT_TRANSLATE_NOOP("HttpReceiverPage", "待ち受けアドレスが正しくありません: %1");

// The texts of this file, translated where they are shown.
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(HttpReceiverPage)
};

} // namespace

void testHttpConnection(QObject *owner, const TJobProp &settings, std::function<void(bool ok, const QString &text)> done)
{
    const TJobProp &c = settings;
    const auto where = ListenAddress::parse(c.HttpListen);
    if (!where) {
        done(false, Texts::tr(TestNoAddress).arg(c.HttpListen));
        return;
    }
    // Only with both files set does the test speak https; otherwise it asks over plain http.
    const bool tls = !c.HttpCertificate.isEmpty() && !c.HttpKey.isEmpty();
    QNetworkRequest request(QUrl(QStringLiteral("%1://%2:%3/api/v1/jobs?folder=queue")
                                     .arg(tls ? QStringLiteral("https") : QStringLiteral("http"), HttpSettings::reachableHost(where->address))
                                     .arg(where->port)));
    request.setRawHeader("Authorization", "Bearer " + c.HttpToken.toUtf8());
    request.setTransferTimeout(TimeoutMs);
    auto *network = new QNetworkAccessManager(owner);
    QNetworkReply *reply = network->get(request);
    // The program's own certificate is trusted for this test, whoever signed it; no other is.
    const QList<QSslCertificate> own = tls ? QSslCertificate::fromPath(c.HttpCertificate) : QList<QSslCertificate>();
    // Errors are ignored only if the server shows a certificate from the configured file;
    // otherwise the handshake fails and finished reports it.
    QObject::connect(reply, &QNetworkReply::sslErrors, network, [reply, own](const QList<QSslError> &) {
        if (!own.isEmpty() && own.contains(reply->sslConfiguration().peerCertificate()))
            reply->ignoreSslErrors();
    });
    QObject::connect(reply, &QNetworkReply::finished, network, [network, reply, done] {
        // Deferred, because this runs inside a signal of the reply, which belongs to the manager
        // and is deleted with it.
        network->deleteLater();
        // 0 when no HTTP answer came, as after a timeout or a failed handshake; the text then
        // carries the network error instead of a status.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 401)
            done(false, Texts::tr(TestUnauthorized));
        else if (status >= 200 && status < 300)
            done(true, Texts::tr(TestOk).arg(status));
        else
            done(false, Texts::tr(TestFailed).arg(status ? QStringLiteral("HTTP %1").arg(status) : reply->errorString()));
    });
}
