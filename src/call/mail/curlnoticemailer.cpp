#include "curlnoticemailer.h"

#include "datetime.h"
#include "job.h"
#include "mailmessage.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QSysInfo>
#include <QUrl>
#include <QUuid>

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

Q_LOGGING_CATEGORY(lcMail, "quorlin.mail")

namespace {

const char *const NotSentFormat = QT_TRANSLATE_NOOP("NoticeMailer", "通知メールを送信できませんでした: %1");
const char *const OneSender = QT_TRANSLATE_NOOP("NoticeMailer", "差出人のメールアドレスは一つだけ設定してください");
const char *const NoRecipient = QT_TRANSLATE_NOOP("NoticeMailer", "宛先のメールアドレスがありません");
const char *const NoUser = QT_TRANSLATE_NOOP("NoticeMailer", "SMTP 認証のユーザー名が設定されていません");
const char *const BadHost = QT_TRANSLATE_NOOP("NoticeMailer", "SMTP サーバー名「%1」が正しくありません");
const char *const BadPort = QT_TRANSLATE_NOOP("NoticeMailer", "SMTP ポート番号 %1 が正しくありません");
const char *const NoTls = QT_TRANSLATE_NOOP("NoticeMailer", "サーバーが暗号化 (STARTTLS) に対応していないため、認証のパスワードを送りませんでした");
const char *const ServerSaid = QT_TRANSLATE_NOOP("NoticeMailer", "%1 (サーバーの応答: %2)");
const char *const SenderPrefix = QT_TRANSLATE_NOOP("NoticeMailer", "差出人: ");
const char *const RecipientPrefix = QT_TRANSLATE_NOOP("NoticeMailer", "宛先: ");
const char *const Interrupted = QT_TRANSLATE_NOOP("NoticeMailer", "プログラムの終了により中断しました");

// The texts of this file, translated where they are shown.
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(NoticeMailer)
};


constexpr int DefaultConnectTimeoutMs = 10000;
constexpr int DefaultTotalTimeoutMs = 30000;
constexpr int DefaultShutdownWaitMs = 3000;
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

/** One notice on its way: everything the transfer needs, made on the caller's thread. */
struct CurlNoticeMailer::Task
{
    quint64 id = 0;
    QByteArray url;
    QByteArray from;            // "<address>", empty for the null sender
    QList<QByteArray> rcpt;     // "<address>"
    QByteArray user;
    QByteArray password;
    bool auth = false;
    QByteArray caFile;
    int connectTimeoutMs = 0;
    int totalTimeoutMs = 0;
    Exchange exchange;
    QString maskedPassword;     // kept out of every text
    QString description;        // for the log: recipients and server
    int recipients = 0;
};

CurlNoticeMailer::CurlNoticeMailer()
    : m_caFile(qEnvironmentVariable(CaFileVariable))
    , m_connectTimeoutMs(DefaultConnectTimeoutMs)
    , m_totalTimeoutMs(DefaultTotalTimeoutMs)
    , m_shutdownWaitMs(DefaultShutdownWaitMs)
    , m_context(std::make_unique<QObject>())
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlNoticeMailer::~CurlNoticeMailer()
{
    // A notice on its way gets a few seconds to arrive; what is left then is
    // given up, and the log says which.
    {
        std::unique_lock lock(m_mutex);
        m_closing = true;
        m_wake.notify_all();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_shutdownWaitMs);
        m_idle.wait_until(lock, deadline, [this] { return !m_busy && m_queue.empty(); });
        m_abort = true;
        m_wake.notify_all();
    }
    if (m_worker.joinable())
        m_worker.join();
    for (const auto &task : m_queue)
        qCWarning(lcMail).noquote() << Texts::tr(NotSentFormat).arg(Texts::tr(Interrupted)) << task->description;
    m_queue.clear();
    m_pending.clear();
}

void CurlNoticeMailer::setTimeouts(int connectMs, int totalMs)
{
    m_connectTimeoutMs = connectMs;
    m_totalTimeoutMs = totalMs;
}

void CurlNoticeMailer::setShutdownWait(int ms)
{
    m_shutdownWaitMs = ms;
}

int CurlNoticeMailer::inFlight() const
{
    return int(m_pending.size());
}

namespace {
QString masked(QString message, const QString &password)
{
    // Should a server ever echo the password, it still stays out of the
    // log. Very short passwords are left alone: masking them would garble
    // the text and tell the reader the password's letters.
    if (password.size() >= MinMaskedPassword)
        message.replace(password, QStringLiteral("***"));
    return message;
}
} // namespace

void CurlNoticeMailer::finish(Done done, const QString &error)
{
    // Always later, from the event loop, as for a mail that went out.
    QMetaObject::invokeMethod(
        m_context.get(), [done = std::move(done), error] {
            if (done)
                done(error);
        },
        Qt::QueuedConnection);
}

void CurlNoticeMailer::SendEndingNotice(const TJobProp &config, const QString &recipients, const QString &text, Done done)
{
    if (config.SMTPHost.trimmed().isEmpty())
        return finish(std::move(done), QString());

    const auto fail = [&config, &done, this](const QString &reason) {
        const QString message = masked(Texts::tr(NotSentFormat).arg(reason), config.SMTPPassword);
        qCWarning(lcMail).noquote() << message;
        finish(std::move(done), message);
    };

    QByteArray host;
    if (!urlHost(config.SMTPHost, host))
        return fail(Texts::tr(BadHost).arg(config.SMTPHost.simplified()));
    const int port = config.SMTPPort == 0 ? DefaultPort : config.SMTPPort;
    if (port < 1 || port > 65535)
        return fail(Texts::tr(BadPort).arg(config.SMTPPort));

    QString error;
    QList<MailAddress> senders;
    if (!parseAddressList(config.MailFrom, senders, error))
        return fail(Texts::tr(SenderPrefix) + error);
    if (senders.size() > 1)
        return fail(Texts::tr(OneSender));
    // Without a sender the mail goes with the null sender "<>", as notices
    // from a program may; the message then has no From header.
    MailContent content;
    if (!senders.isEmpty())
        content.from = senders.first();
    if (!parseAddressList(recipients, content.to, error))
        return fail(Texts::tr(RecipientPrefix) + error);
    if (content.to.isEmpty())
        return fail(Texts::tr(NoRecipient));
    if (config.SMTPAuth && config.SMTPUser.isEmpty())
        return fail(Texts::tr(NoUser));

    content.subject = config.MailSubject;
    content.body = text;
    content.date = fromTDateTime(Now());
    content.messageId = QUuid::createUuid().toString(QUuid::WithoutBraces) + u'@'
        + (content.from.address.isEmpty() ? QString::fromLatin1(helloName()) : domainOf(content.from.address));

    auto task = std::make_unique<Task>();
    task->id = ++m_lastId;
    task->exchange.message = composeMessage(content);
    task->url = (port == ImplicitTlsPort ? "smtps://" : "smtp://") + host + ':' + QByteArray::number(port) + '/'
        + helloName();
    // Without a sender curl sends "MAIL FROM:<>".
    if (!content.from.address.isEmpty())
        task->from = '<' + content.from.address.toLatin1() + '>';
    QStringList addresses;
    for (const MailAddress &to : std::as_const(content.to)) {
        task->rcpt << '<' + to.address.toLatin1() + '>';
        addresses << to.address;
    }
    task->auth = config.SMTPAuth;
    task->user = config.SMTPUser.toUtf8();
    task->password = config.SMTPPassword.toUtf8();
    task->maskedPassword = config.SMTPPassword;
    task->caFile = m_caFile.toLocal8Bit();
    task->connectTimeoutMs = m_connectTimeoutMs;
    task->totalTimeoutMs = m_totalTimeoutMs;
    task->recipients = int(content.to.size());
    task->description = QStringLiteral("(to %1 through %2 port %3)")
                            .arg(addresses.join(QStringLiteral(", ")), QString::fromLatin1(host))
                            .arg(port);

    m_pending.emplace(task->id, std::move(done));
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(task));
    if (!m_worker.joinable())
        m_worker = std::thread([this] { run(); });
    m_wake.notify_all();
}

void CurlNoticeMailer::run()
{
    for (;;) {
        std::unique_ptr<Task> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_abort || m_closing || !m_queue.empty(); });
            if (m_abort || m_queue.empty())
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
        }
        const QString error = transfer(*task);
        std::lock_guard lock(m_mutex);
        m_busy = false;
        if (!m_closing) {
            // The answer goes to the caller's thread, where the caller's
            // function is kept and called; posted under the lock, so never
            // after the mailer began to go.
            QMetaObject::invokeMethod(
                m_context.get(), [this, id = task->id, error] { delivered(id, error); }, Qt::QueuedConnection);
        }
        m_idle.notify_all();
    }
}

void CurlNoticeMailer::delivered(quint64 id, const QString &error)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    Done done = std::move(it->second);
    m_pending.erase(it);
    if (done)
        done(error);
}

namespace {
int abortWhenAsked(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic_bool *>(user)->load() ? 1 : 0;
}
} // namespace

QString CurlNoticeMailer::transfer(Task &task)
{
    const auto fail = [&task](const QString &reason) {
        const QString message = masked(Texts::tr(NotSentFormat).arg(reason), task.maskedPassword);
        qCWarning(lcMail).noquote() << message << task.description;
        return message;
    };

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return fail(QString::fromLatin1(curl_easy_strerror(CURLE_FAILED_INIT)));
    CURL *c = curl.get();

    curl_easy_setopt(c, CURLOPT_URL, task.url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(task.connectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(task.totalTimeoutMs));
    // Lets a program that is ending stop the exchange at once.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, abortWhenAsked);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &m_abort);

    // Encrypt whenever the server offers it. With a password, insist on it and
    // on a certificate that can be verified. Without one, nothing secret goes
    // out: deliver even when the certificate cannot be verified, as mail
    // servers do among themselves (many servers on a LAN have a self-signed
    // one), rather than send nothing.
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(task.auth ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    if (!task.auth) {
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    if (!task.caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, task.caFile.constData());
    if (task.auth) {
        curl_easy_setopt(c, CURLOPT_USERNAME, task.user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, task.password.constData());
    }

    if (!task.from.isEmpty())
        curl_easy_setopt(c, CURLOPT_MAIL_FROM, task.from.constData());
    curl_slist *rcpt = nullptr;
    for (const QByteArray &to : std::as_const(task.rcpt))
        rcpt = curl_slist_append(rcpt, to.constData());
    std::unique_ptr<curl_slist, CurlDeleter> rcptList(rcpt);
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);

    Exchange &exchange = task.exchange;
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
        qCInfo(lcMail).noquote() << "notice mail sent to" << task.recipients << "recipient(s)" << task.description;
        return QString();
    }
    if (result == CURLE_ABORTED_BY_CALLBACK)
        return fail(Texts::tr(Interrupted));
    if (result == CURLE_USE_SSL_FAILED && task.auth)
        return fail(Texts::tr(NoTls));
    QString reason = errorBuffer[0] ? QString::fromUtf8(errorBuffer) : QString::fromLatin1(curl_easy_strerror(result));
    if (!exchange.lastRefusal.isEmpty())
        reason = Texts::tr(ServerSaid).arg(reason, exchange.lastRefusal);
    return fail(reason);
}
