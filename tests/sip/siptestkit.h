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

private:
    QProcess m_process;
    int m_port = 0;
    QString m_stderr;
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

/** Writes a sine tone WAV (16-bit PCM). */
void writeTone(const QString &file, int rate, int channels, double seconds, double frequency = 440.0);
/** Root mean square (0..1) of a WAV file between two times, all channels. */
double rms(const QString &file, double from, double to);
/** A UDP port of 127.0.0.1 that was free a moment ago (for programs that cannot pick their own). */
quint16 freeUdpPort();
/** Path of a built tool in the build tree. */
QString builtTool(const QString &relativePath);
