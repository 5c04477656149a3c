#pragma once

#include "noticemail.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

/**
 * Sends the ending notice over SMTP with libcurl, one connection per mail.
 *
 * - Server `SMTPHost`, port `SMTPPort` (0 means 25; 465 means TLS from the
 *   start, any other port STARTTLS whenever the server offers it).
 * - With `SMTPAuth`, logs in as `SMTPUser` with `SMTPPassword`, but only over
 *   an encrypted connection whose certificate is verified, against the
 *   system's CAs or the CA file set with setCaFile() (default:
 *   $QUORLIN_SMTP_CAFILE): otherwise the server gets no password, and the
 *   mail is not sent.
 * - Without `SMTPAuth`, STARTTLS is used whenever the server offers it, and
 *   the mail is delivered even when the certificate cannot be verified, as
 *   mail servers do among themselves.
 * - An empty `MailFrom` sends with the null sender "<>" and no From header.
 * - Mails go out one after the other on a thread of their own, so a slow or
 *   silent server holds up nothing else; each exchange is bounded (10 s to
 *   connect, 30 s in all). Going, the mailer waits a few seconds (3 s) for
 *   what is still on its way, then gives it up and logs what was not sent.
 *
 * Failures come back as readable text with the server's reply where the server
 * refused; the password never appears in a result or in the program's log.
 */
class CurlNoticeMailer : public NoticeMailer
{
public:
    CurlNoticeMailer();
    ~CurlNoticeMailer() override;
    CurlNoticeMailer(const CurlNoticeMailer &) = delete;
    CurlNoticeMailer &operator=(const CurlNoticeMailer &) = delete;

    void SendEndingNotice(const TJobProp &config, const QString &recipients, const QString &text, Done done) override;

    /** A PEM file of CA certificates that replaces the system's; empty: the system's. */
    void setCaFile(const QString &path) { m_caFile = path; }
    QString caFile() const { return m_caFile; }

    /** Limits of the exchange in milliseconds: to connect, and for the whole mail. */
    void setTimeouts(int connectMs, int totalMs);
    /** How long going waits for mails still on their way, in milliseconds. */
    void setShutdownWait(int ms);
    /** Mails whose outcome has not yet been handed over. */
    int inFlight() const;

private:
    struct Task;
    void finish(Done done, const QString &error);
    void run();
    QString transfer(Task &task);
    void delivered(quint64 id, const QString &error);

    QString m_caFile;
    int m_connectTimeoutMs;
    int m_totalTimeoutMs;
    int m_shutdownWaitMs;
    quint64 m_lastId = 0;
    // On the caller's thread: the functions waiting for an outcome, and the
    // object through which outcomes are handed over.
    std::map<quint64, Done> m_pending;
    std::unique_ptr<QObject> m_context;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::unique_ptr<Task>> m_queue;
    bool m_busy = false;
    bool m_closing = false;
    std::atomic_bool m_abort = false;
    std::thread m_worker;
};
