// bench_sip: how fast the SIP line reacts and what a call costs.
//   1. From the call engine taking a queue item (what the dispatcher's tick
//      does) to the INVITE arriving at a UDP socket on loopback; first call
//      (SIP stack started on the way) and later calls.
//   2. From a key arriving in the SIP stack (RFC 4733 and SIP INFO) to the
//      playing WAV file being stopped, measured when the key is reported.
//   3. Processor time of this process during a 60 s call with espeak speech.
// Targets: INVITE within 100 ms, playback stopped within 30 ms, at most 3% of one core.
// Run from the build tree: QUORLIN_BINARY_DIR=<build> bench/sip/bench_sip [seconds] [invite|keys|cpu]
// BENCH_KEYS=<digits> sets the keys the callee presses, 0.7 s apart; BENCH_NOREPLAY=1
// leaves the WAV file stopped after the first key. Keys the callee sent but the
// line never reported are listed.
#include "callengine.h"
#include "context.h"
#include "espeakspeech.h"
#include "linebackends.h"
#include "simspeech.h"
#include "sipcore.h"
#include "sipline.h"
#include "siptestkit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QLoggingCategory>
#include <QMap>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

namespace {

struct Stats
{
    std::vector<double> ms;
    void print(const char *what, double target) const
    {
        if (ms.empty()) {
            std::printf("%-44s no samples\n", what);
            return;
        }
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        std::printf("%-44s n=%zu min %.1f ms, median %.1f ms, max %.1f ms (target %.0f ms)\n", what, s.size(), s.front(), s[s.size() / 2],
                    s.back(), target);
    }
};

TJobItem *queueJob(Context &ctx, const QString &number, int offHook, const QStringList &ready)
{
    TJobItem *job = ctx.OutboxJobs.NewItem();
    job->NumberList = {number};
    job->OffHookTimeOut = offHook;
    job->Status = jsStart;
    job->WaveMessages.ReadyMessage = ready;
    ctx.SendQueue.Enqueue(job);
    return ctx.SendQueue.Items(ctx.SendQueue.Count() - 1);
}

void inviteLatency()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    const QString number = QStringLiteral("sip:bench@127.0.0.1:%1").arg(ntohs(addr.sin_port));

    QTemporaryDir dir;
    Context ctx;
    ctx.DataDir = dir.path();
    ctx.Config.Device = QStringLiteral("SIP");
    auto line = createLineSelector(ctx.Config, dir.path());
    SimSpeech speech;
    CallEngine engine(ctx, *line, speech);

    QElapsedTimer clock;
    Stats first, later;
    bool waiting = false;
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (waiting && n > 7 && QByteArray(buffer, 6) == "INVITE") {
            waiting = false;
            (first.ms.empty() ? first : later).ms.push_back(clock.nsecsElapsed() / 1e6);
            engine.HangUp();
        }
    });
    for (int i = 0; i < 21; ++i) {
        TJobItem *item = queueJob(ctx, number, 5, {});
        waiting = true;
        clock.start();
        engine.CallQueueItem(item);
        ctx.SendQueue.Delete(0);
    }
    first.print("queue item to INVITE, first call (stack started)", 100);
    later.print("queue item to INVITE, later calls", 100);
    close(fd);
}

/** Notes when each key is reported and whether the file had stopped by then. */
class KeyProbe : public EventLog
{
public:
    using EventLog::EventLog;
    QElapsedTimer arrived;
    Stats stats;
    std::vector<double> reportedAtMs; ///< monotonic clock, comparable with the callee's
    void ApdTapiDeviceTapiDTMF(QChar digit, int code) override
    {
        stats.ms.push_back(arrived.nsecsElapsed() / 1e6);
        reportedAtMs.push_back(monotonicMs());
        EventLog::ApdTapiDeviceTapiDTMF(digit, code);
    }
};

void digitLatency(const QString &method)
{
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("tone.wav"));
    writeTone(tone, 8000, 1, 5.0);
    QString keys;
    const QString pattern = qEnvironmentVariable("BENCH_KEYS", QStringLiteral("012345678901"));
    for (int i = 0; i < pattern.size(); ++i)
        keys += QStringLiteral("%1%2@%3").arg(i ? "," : "").arg(pattern.at(i)).arg(1.0 + i * 0.7);
    CalleeProcess callee({QStringLiteral("--answer-after"), QStringLiteral("0.1"), QStringLiteral("--dtmf"), method,
                          QStringLiteral("--keys"), keys, QStringLiteral("--hangup-after"), QString::number(2.5 + pattern.size() * 0.7)});
    SipLine line(SipAccount{}, dir.path());
    KeyProbe probe(&line);
    line.setEvents(&probe);
    line.SetSelectedDevice(QString());
    // The moment the SIP stack hands the key over, inside its iteration.
    QString raw;
    QElapsedTimer sinceConnect;
    QStringList arrivals;
    QMap<QString, int> methods; // how the keys came, to be sure what was measured
    QObject::connect(line.sipCore(), &SipCore::dtmfReceived, [&](LinphoneCall *, QChar d, SipCore::KeyMethod how) {
        ++methods[SipCore::keyMethodName(how)];
        raw += d;
        arrivals << QStringLiteral("%1@%2").arg(d).arg(sinceConnect.elapsed() / 1000.0, 0, 'f', 3);
        probe.arrived.start();
    });
    QObject::connect(&probe, &EventLog::connectedNow, [&] {
        sinceConnect.start();
        line.PlayWave(tone);
    });
    line.DialNumber(callee.uri());

    QElapsedTimer guard;
    guard.start();
    qsizetype handled = 0;
    while (!line.CallAborted() && guard.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (probe.digits.size() > handled) {
            handled = probe.digits.size();
            if (!qEnvironmentVariableIsSet("BENCH_NOREPLAY"))
                line.PlayWave(tone); // the next key must find a file playing again
        }
    }
    const QString sent = callee.finish()[QStringLiteral("digitsSent")].toString();
    const QByteArray what = "key arrival to WAV stopped, " + method.toUtf8();
    probe.stats.print(what.constData(), 30);
    for (auto it = methods.cbegin(); it != methods.cend(); ++it)
        std::printf("  %d keys arrived by %s\n", it.value(), qPrintable(it.key()));
    // End to end: from the callee's send to the stop here, the way through the
    // network and both stacks included.
    static const QRegularExpression sentAt(QStringLiteral("key . sent at [0-9.]+ s after the answer \\(monotonic ([0-9.]+) ms\\)"));
    Stats endToEnd;
    auto match = sentAt.globalMatch(callee.errors());
    for (size_t i = 0; match.hasNext() && i < probe.reportedAtMs.size(); ++i)
        endToEnd.ms.push_back(probe.reportedAtMs[i] - match.next().captured(1).toDouble());
    if (sent == probe.digits) {
        const QByteArray e2e = "key sent by the callee to WAV stopped, " + method.toUtf8();
        endToEnd.print(e2e.constData(), 50);
    }
    if (sent != probe.digits) {
        std::printf("  keys sent %s, received %s, reported %s\n", qPrintable(sent), qPrintable(raw), qPrintable(probe.digits));
        if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
            std::printf("  arrivals %s\n%s\n", qPrintable(arrivals.join(u' ')), qPrintable(callee.errors()));
    }
    const auto stillPlaying = std::count(probe.stateAtDigit.cbegin(), probe.stateAtDigit.cend(), psPlaying);
    if (stillPlaying)
        std::printf("  %d keys were reported while the file still played\n", int(stillPlaying));
}

void callCpu(int seconds, bool withSpeech)
{
    QTemporaryDir dir;
    const QString wave = dir.filePath(QStringLiteral("ready.wav"));
    writeTone(wave, 8000, 1, 4.0);
    CalleeProcess callee({QStringLiteral("--answer-after"), QStringLiteral("0.2"),
                          QStringLiteral("--hangup-after"), QString::number(seconds + 30)});
    Context ctx;
    ctx.DataDir = dir.path();
    ctx.Config.UseSAPI = withSpeech;
    ctx.Config.Device = QStringLiteral("SIP");
    auto line = createLineSelector(ctx.Config, dir.path());
    EspeakSpeech speech(dir.path());
    CallEngine engine(ctx, *line, speech);
    TJobItem *item = queueJob(ctx, callee.uri(), seconds,
                              {withSpeech ? QStringLiteral("こちらは自動呼び出しです。確認のため1を押してください。") : wave});

    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer wall;
    wall.start();
    engine.CallQueueItem(item);
    getrusage(RUSAGE_SELF, &after);
    const auto cpuMs = [](const rusage &r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
    };
    const double used = cpuMs(after) - cpuMs(before);
    std::printf("%-44s %.1f s call, %.0f ms processor time: %.2f%% of one core (target 3%%)\n",
                withSpeech ? "call with speech" : "call with a WAV message", wall.elapsed() / 1000.0, used, 100.0 * used / wall.elapsed());
    int spoken = 0;
    for (const QString &l : item->Log.toStringList())
        spoken += l.contains(QStringLiteral("を再生しています"));
    std::printf("  %d message lines played\n", spoken);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("quorlin.sip.warning=false\nquorlin.*.info=false"));
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 60;
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    if (only.isEmpty() || only == "invite")
        inviteLatency();
    if (only.isEmpty() || only == "keys") {
        digitLatency(QStringLiteral("rfc4733"));
        digitLatency(QStringLiteral("info"));
    }
    if (only.isEmpty() || only == "cpu") {
        callCpu(seconds > 0 ? seconds : 60, false);
        callCpu(seconds > 0 ? seconds : 60, true);
    }
    return 0;
}
