#pragma once

// A PBX for tests: Kamailio (Debian package kamailio) on 127.0.0.1, started
// from tests/pbx/kamailio.cfg with its users in a text database of a
// temporary folder; stopped by its owner.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class PbxProcess
{
public:
    struct Options
    {
        /** Calls only from callers that are registered ("403 Not registered" otherwise). */
        bool registeredOnly = false;
        /** The longest registration it grants, in seconds. */
        int maxExpires = 3600;
        /**
         * Listens for TLS too, with a certificate of its own test CA (caFile)
         * for these subject-alternative names (OpenSSL's form, "IP:127.0.0.1");
         * its subject's name is "pbx.test". Empty: no TLS.
         */
        QString tlsNames;
    };
    /** The users it knows: alice (password "secret", the program) and 100 (password "calleepw", the callee). */
    explicit PbxProcess(const Options &options);
    PbxProcess() : PbxProcess(Options{}) {}
    ~PbxProcess();
    PbxProcess(const PbxProcess &) = delete;
    PbxProcess &operator=(const PbxProcess &) = delete;

    /** Starts it (again, on the same port) and waits until it listens; false when it did not. */
    bool start();
    /** Stops it and waits for its end. */
    void stop();
    /** Its port for UDP and TCP; 0 when none was found. */
    quint16 port() const { return m_port; }
    /** Its TLS port; 0 without TLS. */
    quint16 tlsPort() const { return m_tlsPort; }
    /** host:port, as an account's server: the TLS port for "TLS", the UDP and TCP one otherwise. */
    QString server(const QString &transport = QString()) const;
    /** The PEM file of the CA that signed its TLS certificate. */
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    /** What it wrote, for failure messages. */
    QString output() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    Options m_options;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
};
