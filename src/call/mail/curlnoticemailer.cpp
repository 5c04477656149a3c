#include "curlnoticemailer.h"

#include "datetime.h"
#include "job.h"
#include "mailmessage.h"

#include <QLoggingCategory>
#include <QSysInfo>
#include <QUrl>
#include <QUuid>

#include <curl/curl.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

Q_LOGGING_CATEGORY(lcMail, "quorlin.mail")

namespace {

const QString NotSentFormat = QStringLiteral("通知メールを送信できませんでした: %1");
const QString OneSender = QStringLiteral("差出人のメールアドレスは一つだけ設定してください");
const QString NoRecipient = QStringLiteral("宛先のメールアドレスがありません");
const QString NoUser = QStringLiteral("SMTP 認証のユーザー名が設定されていません");
const QString BadHost = QStringLiteral("SMTP サーバー名「%1」が正しくありません");
const QString BadPort = QStringLiteral("SMTP ポート番号 %1 が正しくありません");
const QString NoTls = QStringLiteral(
    "サーバーが暗号化 (STARTTLS) に対応していないため、認証のパスワードを送りませんでした");
const QString ServerSaid = QStringLiteral("%1 (サーバーの応答: %2)");
const QString SenderPrefix = QStringLiteral("差出人: ");
const QString RecipientPrefix = QStringLiteral("宛先: ");

constexpr int DefaultConnectTimeoutMs = 10000;
constexpr int DefaultTotalTimeoutMs = 30000;
constexpr int DefaultPort = 25;
constexpr int ImplicitTlsPort = 465;
constexpr qsizetype MinMaskedPassword = 4;
const char CaFileVariable[] = "QUORLIN_SMTP_CAFILE";

struct CurlDeleter {
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

/** What the exchange needs while curl runs: the message to upload and the server's replies. */
struct Exchange
{
    QByteArray message;
    qsizetype sent = 0;

    QByteArray pendingIn;   // reply bytes not yet ended by a line break
    QStringList reply;      // lines of the reply being read
    QString lastRefusal;    // the last reply with a 4xx or 5xx code
    bool quitting = false;

    void replyLine(const QString &line)
    {
        reply << line;
        // "250-..." continues a reply; "250 ..." or a bare code ends it.
        if (line.size() > 3 && line.at(3) == u'-')
            return;
        const QString text = reply.join(u' ');
        reply.clear();
        if (quitting)
            return; // the answer to QUIT after a failure must not hide the refusal
        if (!text.isEmpty() && (text.at(0) == u'4' || text.at(0) == u'5'))
            lastRefusal = text;
        else
            lastRefusal.clear();
    }
};

size_t readMessage(char *buffer, size_t size, size_t count, void *user)
{
    auto *exchange = static_cast<Exchange *>(user);
    const size_t n = qMin(size * count, size_t(exchange->message.size() - exchange->sent));
    std::memcpy(buffer, exchange->message.constData() + exchange->sent, n);
    exchange->sent += qsizetype(n);
    return n;
}

// Sees the server's replies and the names of our commands. Arguments of our
// commands are never kept: the one of AUTH carries the password.
int watchExchange(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    auto *exchange = static_cast<Exchange *>(user);
    if (type == CURLINFO_HEADER_OUT) {
        exchange->quitting = QByteArray(data, qsizetype(size)).startsWith("QUIT");
    } else if (type == CURLINFO_HEADER_IN) {
        exchange->pendingIn.append(data, qsizetype(size));
        qsizetype end;
        while ((end = exchange->pendingIn.indexOf('\n')) >= 0) {
            const QByteArray line = exchange->pendingIn.left(end).trimmed();
            exchange->pendingIn.remove(0, end + 1);
            exchange->replyLine(QString::fromUtf8(line));
        }
    }
    return 0;
}

// The host name as it may stand in the URL: letters, digits, dots and
// hyphens (international names in their ASCII form), or an IP address.
bool urlHost(const QString &setting, QByteArray &host)
{
    QString text = setting.trimmed();
    if (text.startsWith(u'[') && text.endsWith(u']'))
        text = text.mid(1, text.size() - 2);
    if (text.contains(u':')) {
        for (QChar c : text)
            if (!(c.unicode() < 0x80 && (c.isDigit() || c == u':' || c == u'.' || QStringLiteral("abcdefABCDEF").contains(c))))
                return false;
        host = '[' + text.toLatin1() + ']';
        return true;
    }
    host = QUrl::toAce(text);
    if (host.isEmpty())
        return false;
    for (char c : std::as_const(host))
        if (!(std::isalnum(uchar(c)) || c == '.' || c == '-' || c == '_'))
            return false;
    return true;
}

// The name that EHLO gives for this machine.
QByteArray helloName()
{
    const QByteArray name = QSysInfo::machineHostName().toLatin1();
    if (name.isEmpty())
        return "localhost";
    for (char c : name)
        if (!(std::isalnum(uchar(c)) || c == '.' || c == '-'))
            return "localhost";
    return name;
}

QString domainOf(const QString &address)
{
    return address.mid(address.indexOf(u'@') + 1);
}

} // namespace

CurlNoticeMailer::CurlNoticeMailer()
    : m_caFile(qEnvironmentVariable(CaFileVariable))
    , m_connectTimeoutMs(DefaultConnectTimeoutMs)
    , m_totalTimeoutMs(DefaultTotalTimeoutMs)
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void CurlNoticeMailer::setTimeouts(int connectMs, int totalMs)
{
    m_connectTimeoutMs = connectMs;
    m_totalTimeoutMs = totalMs;
}

QString CurlNoticeMailer::SendEndingNotice(const TJobProp &config, const QString &recipients, const QString &text)
{
    if (config.SMTPHost.trimmed().isEmpty())
        return QString();

    const auto fail = [&config](const QString &reason) {
        QString message = NotSentFormat.arg(reason);
        // Should a server ever echo the password, it still stays out of the
        // log. Very short passwords are left alone: masking them would garble
        // the text and tell the reader the password's letters.
        if (config.SMTPPassword.size() >= MinMaskedPassword)
            message.replace(config.SMTPPassword, QStringLiteral("***"));
        qCWarning(lcMail).noquote() << message;
        return message;
    };

    QByteArray host;
    if (!urlHost(config.SMTPHost, host))
        return fail(BadHost.arg(config.SMTPHost.simplified()));
    const int port = config.SMTPPort == 0 ? DefaultPort : config.SMTPPort;
    if (port < 1 || port > 65535)
        return fail(BadPort.arg(config.SMTPPort));

    QString error;
    QList<MailAddress> senders;
    if (!parseAddressList(config.MailFrom, senders, error))
        return fail(SenderPrefix + error);
    if (senders.size() > 1)
        return fail(OneSender);
    // Without a sender the mail goes with the null sender "<>", as notices
    // from a program may; the message then has no From header.
    MailContent content;
    if (!senders.isEmpty())
        content.from = senders.first();
    if (!parseAddressList(recipients, content.to, error))
        return fail(RecipientPrefix + error);
    if (content.to.isEmpty())
        return fail(NoRecipient);
    if (config.SMTPAuth && config.SMTPUser.isEmpty())
        return fail(NoUser);

    content.subject = config.MailSubject;
    content.body = text;
    content.date = fromTDateTime(Now());
    content.messageId = QUuid::createUuid().toString(QUuid::WithoutBraces) + u'@'
        + (content.from.address.isEmpty() ? QString::fromLatin1(helloName()) : domainOf(content.from.address));

    Exchange exchange;
    exchange.message = composeMessage(content);

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return fail(QString::fromLatin1(curl_easy_strerror(CURLE_FAILED_INIT)));
    CURL *c = curl.get();

    const QByteArray url = (port == ImplicitTlsPort ? "smtps://" : "smtp://") + host + ':'
        + QByteArray::number(port) + '/' + helloName();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(m_connectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(m_totalTimeoutMs));

    // Encrypt whenever the server offers it. With a password, insist on it and
    // on a certificate that can be verified. Without one, nothing secret goes
    // out: deliver even when the certificate cannot be verified, as mail
    // servers do among themselves (many servers on a LAN have a self-signed
    // one), rather than send nothing.
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(config.SMTPAuth ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    if (!config.SMTPAuth) {
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    const QByteArray caFile = m_caFile.toLocal8Bit();
    if (!caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    const QByteArray user = config.SMTPUser.toUtf8();
    const QByteArray password = config.SMTPPassword.toUtf8();
    if (config.SMTPAuth) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }

    // Without a sender curl sends "MAIL FROM:<>".
    const QByteArray from = '<' + content.from.address.toLatin1() + '>';
    if (!content.from.address.isEmpty())
        curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    curl_slist *rcpt = nullptr;
    for (const MailAddress &to : std::as_const(content.to))
        rcpt = curl_slist_append(rcpt, ('<' + to.address.toLatin1() + '>').constData());
    std::unique_ptr<curl_slist, CurlDeleter> rcptList(rcpt);
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);

    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readMessage);
    curl_easy_setopt(c, CURLOPT_READDATA, &exchange);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(exchange.message.size()));

    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    // The debug callback is how curl hands over the server's reply lines; it
    // only runs in verbose mode, and it keeps curl's own output off stderr.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, watchExchange);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &exchange);

    const CURLcode result = curl_easy_perform(c);
    if (result == CURLE_OK) {
        qCInfo(lcMail) << "notice mail sent to" << content.to.size() << "recipient(s) through"
                       << host << "port" << port;
        return QString();
    }
    if (result == CURLE_USE_SSL_FAILED && config.SMTPAuth)
        return fail(NoTls);
    QString reason = errorBuffer[0] ? QString::fromUtf8(errorBuffer) : QString::fromLatin1(curl_easy_strerror(result));
    if (!exchange.lastRefusal.isEmpty())
        reason = ServerSaid.arg(reason, exchange.lastRefusal);
    return fail(reason);
}
