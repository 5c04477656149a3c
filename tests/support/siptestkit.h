#pragma once

// Helpers for tests on loopback: the test callee as a child process, line
// events recorded as text, and WAV files made and measured.

#include "linedevice.h"

#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QStringList>

/** quorlin-callee started on a free port of 127.0.0.1 and stopped by its owner. */
class CalleeProcess
{
public:
    explicit CalleeProcess(const QStringList &args);
    ~CalleeProcess();
    /** The port it listens on; 0 when it did not start. */
    int port() const { return m_port; }
    QString uri(const QString &user = QStringLiteral("100")) const;
    /** Waits for its end (it ends after its calls) and returns its summary; empty on time-out. */
    QJsonObject finish(int timeoutMs = 30000);
    QString errors() const { return m_stderr; }
    /** Waits (with the event loop running) until its diagnostics hold `text`; false on time-out. */
    bool waitForOutput(const QString &text, int timeoutMs = 10000);
    /** The monotonic time (see monotonicMs) its scripted hang-up left at; 0 when it did not hang up (waits 2 s for it). */
    double hungUpAtMs();
    /** Its process id (to stop and continue it), 0 when it does not run. */
    qint64 pid() const { return m_process.processId(); }
    /** When it sent each key, on the monotonic clock in ms (see monotonicMs); read after finish(). */
    QList<double> keysSentAtMs() const;

private:
    QProcess m_process;
    int m_port = 0;
    QString m_stderr;
};

/**
 * SIPp running a scenario of tests/sip/data on a free port of 127.0.0.1, its
 * media on 127.0.0.1 too, with a trace of every message; stopped by its owner.
 */
class SippProcess
{
public:
    enum Transport { Udp, Tcp };
    /**
     * Starts it in `workDir` and waits until it listens; `calls`: it ends after
     * that many scenario runs. `port` 0 takes a free one; `extraArgs` follow
     * the others.
     */
    SippProcess(const QString &scenario, const QString &workDir, int calls, Transport transport = Udp,
                quint16 port = 0, const QStringList &extraArgs = {});
    ~SippProcess();
    /** The SIP port it listens on; 0 when it did not start. */
    quint16 port() const { return m_port; }
    /** Waits for its end and returns its exit code: 0 when every run of its scenario passed; -1 on time-out. */
    int finish(int timeoutMs = 20000);
    /** Stops it now (after finish() nothing is left to stop). */
    void stop();
    /** How many requests of `method` it received (a retransmission counts once); read once it has ended. */
    int received(const QString &method) const;
    /** Its output, for failure messages. */
    QString output() const;

private:
    QProcess m_process;
    QString m_trace;
    quint16 m_port = 0;
};

/** Records a line device's events as short texts, in order. */
class EventLog : public QObject, public LineEvents
{
    Q_OBJECT
public:
    explicit EventLog(LineDevice *device = nullptr) : m_device(device) {}
    QStringList events;
    QString digits;
    /** PlaybackState of the device at each key, as the engine would see it. */
    QList<TPlaybackState> stateAtDigit;
    int firsts = 0;
    int fails = 0;
    bool connected = false;

    void ApdTapiDeviceTapiStatus(bool first, bool last, uint32_t, uint32_t message, uint32_t p1, uint32_t p2, uint32_t) override;
    void ApdTapiDeviceTapiConnect() override;
    void ApdTapiDeviceTapiDTMF(QChar digit, int) override;
    void ApdTapiDeviceTapiFail() override;
    void ApdTapiDeviceTapiPortOpen() override { events << QStringLiteral("port open"); }
    void ApdTapiDeviceTapiPortClose() override { events << QStringLiteral("port close"); }

signals:
    void connectedNow();

private:
    LineDevice *m_device;
};

/** A UDP port of all addresses held for as long as the object lives: another program's SIP port. */
class HeldUdpPort
{
public:
    HeldUdpPort();
    ~HeldUdpPort();
    HeldUdpPort(const HeldUdpPort &) = delete;
    HeldUdpPort &operator=(const HeldUdpPort &) = delete;
    /** The port held; 0 when none could be bound. */
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

/** Writes a sine tone WAV (16-bit PCM). */
void writeTone(const QString &file, int rate, int channels, double seconds, double frequency = 440.0);
/** Root mean square (0..1) of a WAV file between two times, all channels. */
double rms(const QString &file, double from, double to);
/** A UDP port of 127.0.0.1 that was free a moment ago (for programs that cannot pick their own). */
quint16 freeUdpPort();
/** The same for TCP. */
quint16 freeTcpPort();
/** Waits until some process has bound `port` of 127.0.0.1 (UDP, or TCP when `tcp`); false on time-out. */
bool waitUntilBound(quint16 port, bool tcp, int timeoutMs = 10000);
/** The monotonic clock in milliseconds, the same for every process of the machine. */
double monotonicMs();
/** Path of a built tool in the build tree. */
QString builtTool(const QString &relativePath);
