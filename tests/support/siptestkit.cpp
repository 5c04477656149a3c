/*
 * Starts the far ends of SIP calls as child processes, records line events and makes and measures
 * the audio the tests need. A far end is usable once its port is known: for sipp when a trial bind
 * on that port fails, for the callee when it prints the port it got. Tests then place calls and
 * use the finish methods, which run the event loop while the process works, since the SIP stack
 * under test lives in the caller's process. The callee's standard error is gathered in one buffer,
 * and its timing queries search that buffer, so they know only what an earlier read has put there.
 */
#include "siptestkit.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <sndfile.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <vector>

QString builtTool(const QString &relativePath)
{
    return qEnvironmentVariable("QUORLIN_BINARY_DIR") + QLatin1Char('/') + relativePath;
}

namespace {
// Binds a socket of `type` to `port` of 127.0.0.1 (0: any) and returns the
// port bound, or 0 when it cannot be bound.
quint16 bindLoopback(int type, quint16 port)
{
    // The socket is closed before returning, so the port is only known to have been free a moment
    // ago; nothing reserves it for the caller.
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    socklen_t len = sizeof addr;
    quint16 bound = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
        && getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        bound = ntohs(addr.sin_port);
    if (fd >= 0)
        close(fd);
    return bound;
}
} // namespace

HeldUdpPort::HeldUdpPort()
{
    // The descriptor stays open until the destructor, which is what keeps the port taken.
    // SOCK_CLOEXEC stops programs started meanwhile from inheriting the socket and holding the
    // port longer.
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof addr;
    if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
        && getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        m_port = ntohs(addr.sin_port);
}

HeldUdpPort::~HeldUdpPort()
{
    if (m_fd >= 0)
        close(m_fd);
}

quint16 freeTcpPort()
{
    return bindLoopback(SOCK_STREAM, 0);
}

bool waitUntilBound(quint16 port, bool tcp, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Probes by trying to take the port: success means nobody has it yet, and the probe's socket
    // is closed at once so the awaited process can bind between two tries.
    while (bindLoopback(tcp ? SOCK_STREAM : SOCK_DGRAM, port) != 0) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Without a sipp executable nothing is started. m_port is set only after the process has started
// and its port is seen bound, so a failed start leaves it at its initial value.
SippProcess::SippProcess(const QString &scenario, const QString &workDir, int calls, Transport transport,
                         quint16 port, const QStringList &extraArgs)
{
    const QString sipp = QStandardPaths::findExecutable(QStringLiteral("sipp"));
    if (sipp.isEmpty())
        return;
    const bool tcp = transport == Tcp;
    if (port == 0)
        port = tcp ? freeTcpPort() : freeUdpPort();
    m_trace = QDir(workDir).filePath(QStringLiteral("sipp-messages.log"));
    m_process.setWorkingDirectory(workDir);
    // Its screen is refreshed every second: only its errors are of use.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    // The scenario name is relative to tests/sip/data. sipp ends by itself after `calls` calls or
    // 60 seconds; the message trace is what received() reads later.
    const QStringList args{QStringLiteral("-sf"), qEnvironmentVariable("QUORLIN_SOURCE_DIR") + QStringLiteral("/tests/sip/data/") + scenario,
                           QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                           QStringLiteral("-t"), tcp ? QStringLiteral("t1") : QStringLiteral("u1"),
                           QStringLiteral("-mi"), QStringLiteral("127.0.0.1"), QStringLiteral("-mp"), QString::number(freeUdpPort()),
                           QStringLiteral("-m"), QString::number(calls), QStringLiteral("-nostdin"),
                           QStringLiteral("-timeout"), QStringLiteral("60s"),
                           QStringLiteral("-trace_msg"), QStringLiteral("-message_file"), m_trace};
    m_process.start(sipp, args + extraArgs);
    if (m_process.waitForStarted(5000) && waitUntilBound(port, tcp))
        m_port = port;
}

SippProcess::~SippProcess()
{
    stop();
}

// Returns sipp's exit code, or -1 when it crashed or is still running at the deadline. In the
// latter case the process is left running, for stop() or the destructor to end.
int SippProcess::finish(int timeoutMs)
{
    // Keep the event loop running: the caller's SIP stack must answer meanwhile.
    QDeadlineTimer deadline(timeoutMs);
    while (m_process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(50);
    if (m_process.state() != QProcess::NotRunning)
        return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

void SippProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Asks first and kills only after 5 seconds; both waits block, so this can take up to about 7
    // seconds.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

// Counts distinct requests of one method in the trace, 0 when the trace cannot be opened.
int SippProcess::received(const QString &method) const
{
    QFile file(m_trace);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Each message follows a line that says whether it was sent or received;
    // a request is known by its Call-ID and CSeq, so a retransmission counts once.
    const QList<QByteArray> lines = file.readAll().split('\n');
    QSet<QByteArray> requests;
    for (qsizetype i = 0; i + 2 < lines.size(); ++i) {
        // The start line stands two lines below the "message received" line. The added space makes
        // the whole method name match, so "REG" does not count a REGISTER.
        if (!lines.at(i).contains("message received") || !lines.at(i + 2).startsWith(method.toLatin1() + ' '))
            continue;
        QByteArray key;
        // Headers end at the first blank line; trimming is needed because the lines keep their
        // '\r'. Two INVITEs with one Call-ID but CSeq 1 and 2 give different keys and count as
        // two.
        for (qsizetype j = i + 3; j < lines.size() && !lines.at(j).trimmed().isEmpty(); ++j) {
            const QByteArray header = lines.at(j).toLower();
            if (header.startsWith("call-id:") || header.startsWith("cseq:"))
                key += header.trimmed() + '\n';
        }
        requests.insert(key);
    }
    return int(requests.size());
}

QString SippProcess::output() const
{
    // Reading drains the pipe, hence the cast in a const method: each call returns only what came
    // since the last one.
    return QString::fromLocal8Bit(const_cast<QProcess &>(m_process).readAllStandardError());
}

quint16 freeUdpPort()
{
    return bindLoopback(SOCK_DGRAM, 0);
}

CalleeProcess::CalleeProcess(const QStringList &args)
{
    // Port 0 leaves the choice to the callee, which avoids the gap between finding a free port and
    // binding it.
    m_process.start(builtTool(QStringLiteral("tools/callee/quorlin-callee")), QStringList{QStringLiteral("--port"), QStringLiteral("0")} + args);
    if (!m_process.waitForStarted(5000))
        return;
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && m_port == 0) {
        if (!m_process.waitForReadyRead(200) && m_process.state() != QProcess::Running)
            break;
        m_process.setReadChannel(QProcess::StandardError);
        // Output is appended before matching, so an announcement split over two reads is still
        // found.
        m_stderr += QString::fromUtf8(m_process.readAllStandardError());
        const auto match = listening.match(m_stderr);
        if (match.hasMatch())
            m_port = match.captured(1).toInt();
    }
}

CalleeProcess::~CalleeProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
}

// Reads nothing new from the process: call it after waitForOutput() or finish() has collected the
// lines. "key 5 sent at 1.2 s after the answer (monotonic 84210.5 ms)" yields 84210.5.
QList<double> CalleeProcess::keysSentAtMs() const
{
    static const QRegularExpression sentAt(QStringLiteral("key . sent at [0-9.]+ s after the answer \\(monotonic ([0-9.]+) ms\\)"));
    QList<double> out;
    for (auto match = sentAt.globalMatch(m_stderr); match.hasNext();)
        out << match.next().captured(1).toDouble();
    return out;
}

// CLOCK_MONOTONIC is shared by all processes of the system, and clock changes do not make it jump.
// 12 s and 500000000 ns give 12500.0.
double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

QString CalleeProcess::uri(const QString &user) const
{
    return QStringLiteral("sip:%1@127.0.0.1:%2").arg(user).arg(m_port);
}

// Searches everything gathered so far, so text seen before returns true at once. Reading comes
// before the check for an ended process, so its last words still count.
bool CalleeProcess::waitForOutput(const QString &text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        m_stderr += QString::fromUtf8(m_process.readAllStandardError());
        if (m_stderr.contains(text))
            return true;
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        QTest::qWait(20);
    }
}

double CalleeProcess::hungUpAtMs()
{
    // The line may still be in the pipe: the call's end can reach the caller first.
    waitForOutput(QStringLiteral("hung up ("), 2000);
    static const QRegularExpression hungUp(QStringLiteral("hung up \\(monotonic ([0-9.]+) ms\\)"));
    const auto match = hungUp.match(m_stderr);
    // Takes the first hang-up in the output; 0 means that none was reported.
    return match.hasMatch() ? match.captured(1).toDouble() : 0;
}

QJsonObject CalleeProcess::finish(int timeoutMs)
{
    // Keep the event loop running: the caller's SIP stack must answer meanwhile.
    QDeadlineTimer deadline(timeoutMs);
    while (m_process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(50);
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    m_stderr += QString::fromUtf8(m_process.readAllStandardError());
    // The result is the last line of standard output. Trimming drops the final newline, which
    // would otherwise make the last element empty; no output at all gives an empty object.
    const QList<QByteArray> lines = m_process.readAllStandardOutput().trimmed().split('\n');
    return QJsonDocument::fromJson(lines.last()).object();
}

void EventLog::ApdTapiDeviceTapiStatus(bool first, bool last, uint32_t, uint32_t message, uint32_t p1, uint32_t p2, uint32_t)
{
    if (first)
        ++firsts;
    // Without a device the state is logged as hexadecimal, so p1 = 256 becomes "100".
    QString text = m_device ? m_device->StatusText(message, p1, p2) : QString::number(p1, 16);
    if (first)
        text.prepend(QStringLiteral("first "));
    // Prepended after "first ", so an event with both flags reads "last first ...".
    if (last)
        text.prepend(QStringLiteral("last "));
    events << text;
}

void EventLog::ApdTapiDeviceTapiConnect()
{
    // Set before the signal is emitted, so that directly connected slots already see the flag and
    // the event.
    connected = true;
    events << QStringLiteral("connect");
    emit connectedNow();
}

void EventLog::ApdTapiDeviceTapiDTMF(QChar digit, int)
{
    digits += digit;
    // Taken inside the handler, to record the playback state at the moment the key arrives.
    // Entries line up with `digits` only while a device is set.
    if (m_device)
        stateAtDigit << m_device->PlaybackState();
    events << QStringLiteral("key %1").arg(digit);
}

void EventLog::ApdTapiDeviceTapiFail()
{
    ++fails;
    events << QStringLiteral("fail");
}

void writeTone(const QString &file, int rate, int channels, double seconds, double frequency)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *f = sf_open(QFile::encodeName(file).constData(), SFM_WRITE, &info);
    // On failure this leaves only this function, with the test marked as failed; the calling test
    // function runs on.
    QVERIFY2(f, sf_strerror(nullptr));
    const auto frames = static_cast<size_t>(seconds * rate);
    // Samples are interleaved: in stereo, frame 3 fills elements 6 and 7 with the same value. The
    // peak is half of full scale.
    std::vector<float> data(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<float>(0.5 * std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate));
    sf_writef_float(f, data.data(), static_cast<sf_count_t>(frames));
    sf_close(f);
}

// Root mean square over the seconds `from` to `to`, all channels pooled; -1 when the file cannot
// be opened, 0 when the range holds no samples. A tone from writeTone() gives about 0.354 (0.5 /
// √2) over whole periods.
double rms(const QString &file, double from, double to)
{
    SF_INFO info{};
    SNDFILE *f = sf_open(QFile::encodeName(file).constData(), SFM_READ, &info);
    if (!f)
        return -1;
    const auto start = static_cast<sf_count_t>(from * info.samplerate);
    // A range past the end is cut to the file's length. At 16000 Hz, 1.0 to 1.5 s means frames
    // 16000 to 24000.
    const auto end = std::min(static_cast<sf_count_t>(to * info.samplerate), info.frames);
    double sum = 0;
    sf_count_t n = 0;
    if (end > start && sf_seek(f, start, SEEK_SET) >= 0) {
        std::vector<float> data(static_cast<size_t>((end - start) * info.channels));
        n = sf_readf_float(f, data.data(), end - start);
        for (sf_count_t i = 0; i < n * info.channels; ++i)
            sum += data[static_cast<size_t>(i)] * data[static_cast<size_t>(i)];
        // From frames to samples, since the sum ran over each channel's value.
        n *= info.channels;
    }
    sf_close(f);
    return n > 0 ? std::sqrt(sum / static_cast<double>(n)) : 0;
}
