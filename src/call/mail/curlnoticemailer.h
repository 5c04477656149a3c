#pragma once

#include "noticemail.h"

#include <QString>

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
 * - The exchange is bounded (10 s to connect, 30 s in all) because it blocks
 *   the user-interface thread.
 *
 * Failures come back as readable text with the server's reply where the server
 * refused; the password never appears in a result or in the program's log.
 */
class CurlNoticeMailer : public NoticeMailer
{
public:
    CurlNoticeMailer();

    QString SendEndingNotice(const TJobProp &config, const QString &recipients, const QString &text) override;

    /** A PEM file of CA certificates that replaces the system's; empty: the system's. */
    void setCaFile(const QString &path) { m_caFile = path; }
    QString caFile() const { return m_caFile; }

    /** Limits of the exchange in milliseconds: to connect, and for the whole mail. */
    void setTimeouts(int connectMs, int totalMs);

private:
    QString m_caFile;
    int m_connectTimeoutMs;
    int m_totalTimeoutMs;
};
