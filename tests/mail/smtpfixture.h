#pragma once
// The test SMTP server and readers for what it recorded, shared by the mail tests.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

inline const QString Python = QStringLiteral("/usr/bin/python3"); // Debian's, with aiosmtpd

/** The test SMTP server (smtpserver.py) on 127.0.0.1, stopped when it goes. */
class SmtpServer
{
public:
    explicit SmtpServer(const QStringList &options = {})
    {
        const QString script = qEnvironmentVariable("QUORLIN_SOURCE_DIR") + "/tests/mail/smtpserver.py";
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(Python, QStringList{script, "--dir", m_dir.path(), "--transcript", transcriptPath()} + options);
        if (m_process.waitForReadyRead(15000))
            m_port = m_process.readLine().trimmed().toInt();
    }
    ~SmtpServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    int port() const { return m_port; }

    /** The messages received so far, in order: envelope, session and their decoding. */
    QList<QJsonObject> messages() const
    {
        QList<QJsonObject> result;
        for (int i = 1;; ++i) {
            QFile file(m_dir.filePath(QStringLiteral("%1.json").arg(i)));
            if (!file.open(QIODevice::ReadOnly))
                return result;
            result << QJsonDocument::fromJson(file.readAll()).object();
        }
    }

    /** Every byte that clients sent (inside TLS: after decryption). */
    QByteArray transcript() const
    {
        QFile file(transcriptPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString transcriptPath() const { return m_dir.filePath("transcript"); }

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

inline QStringList strings(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &v : value.toArray())
        out << (v.isArray() ? strings(v).join(u'|') : v.toString());
    return out;
}

inline QStringList headerNames(const QJsonObject &message)
{
    QStringList names;
    for (const QJsonValue &h : message["decoded"].toObject()["headers"].toArray())
        names << h.toArray().at(0).toString();
    return names;
}

/** Makes a self-signed certificate for 127.0.0.1 as cert.pem and key.pem in `dir`. */
inline bool makeCertificate(const QDir &dir)
{
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                              "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                              "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                              dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
    return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

/** Server options for STARTTLS with the certificate of makeCertificate(). */
inline QStringList tlsOptions(const QDir &dir)
{
    return {"--cert", dir.filePath("cert.pem"), "--key", dir.filePath("key.pem")};
}
