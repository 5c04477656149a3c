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
    /** host:port, as an account's server. */
    QString server() const;
    /** What it wrote, for failure messages. */
    QString output() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    Options m_options;
    quint16 m_port = 0;
};
