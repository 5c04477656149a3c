// bench_soak_calls: the real program, headless, making many calls in one run,
// watched from outside: resident memory from /proc/PID/status and open
// descriptors from /proc/PID/fd while it runs.
//   bench_soak_calls sim [CALLS]   simulated line, time scale 0.01 (default 2000 calls)
//   bench_soak_calls sip [CALLS]   SIP on loopback to quorlin-callee (default 300 calls)
// Run from the build tree (or with QUORLIN_BINARY_DIR set to it).
//
// One job per call, all due at once, in a round of five callees: answers and
// acknowledges, stops the job with 9 #, busy, hangs up during the main message,
// never answers. Calls are counted by the attempts in the call history.
//
// Targets: after the first tenth of the calls (200 of 2000), resident memory
// grows by less than 2 MB beyond the logs that the later calls add to their
// jobs (data the program must keep), and the open descriptors not at all; every
// job's log and exit code are as its callee demands.
#include "context.h"
#include "jobfile.h"
#include "procstat.h"
#include "textcodec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <signal.h>
#include <vector>

namespace {

enum class Kind { Answered, Stopped, Busy, HungUp, Unanswered };
constexpr int KindCount = 5;
const char *const KindNames[KindCount] = {"answered", "stopped", "busy", "hung-up", "unanswered"};

Kind kindOf(int job)
{
    return Kind(job % KindCount);
}

struct Line
{
    bool sip = false;
    int calls = 0;
    QString dataDir;
    QList<int> calleePorts; // SIP: one callee per kind
};

// The simulated callee of each kind. A busy line is tried three times while
// the answer time-out (30 s, 0.3 s real) waits; the unanswered one rings
// longer than the time-out.
QString simNumber(Kind k)
{
    switch (k) {
    case Kind::Answered: return QStringLiteral("sim:answer=0.5;keys=1@1");
    case Kind::Stopped: return QStringLiteral("sim:answer=0.5;keys=1@1,9@1.5,#@2");
    case Kind::Busy: return QStringLiteral("sim:busy");
    case Kind::HungUp: return QStringLiteral("sim:answer=0.5;keys=1@1;hangup=2");
    case Kind::Unanswered: return QStringLiteral("sim:noanswer=60");
    }
    return {};
}

int attemptsOf(const Line &line, Kind k)
{
    return !line.sip && k == Kind::Busy ? 3 : 1;
}

QString numberOf(const Line &line, int job)
{
    const Kind k = kindOf(job);
    if (!line.sip)
        return simNumber(k);
    return QStringLiteral("sip:%1@127.0.0.1:%2").arg(QLatin1String(KindNames[int(k)])).arg(line.calleePorts[int(k)]);
}

// A tone of `seconds`, 8 kHz mono 16-bit PCM.
bool writeTone(const QString &path, double hz, double seconds)
{
    const int rate = 8000;
    const int samples = int(rate * seconds);
    QByteArray pcm;
    for (int i = 0; i < samples; ++i) {
        const int16_t v = int16_t(8000 * std::sin(2 * M_PI * hz * i / rate));
        pcm.append(reinterpret_cast<const char *>(&v), 2);
    }
    auto u32 = [](uint32_t v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [](uint16_t v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    QByteArray wav = "RIFF" + u32(36 + pcm.size()) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(rate) + u32(rate * 2)
        + u16(2) + u16(16) + "data" + u32(pcm.size()) + pcm;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

bool writeSettings(const Line &line)
{
    QString ini;
    if (line.sip) {
        const QString dir = line.dataDir;
        // The main message is long enough for the keys that stop the job to come while it plays.
        if (!writeTone(dir + QStringLiteral("/ready.wav"), 440, 0.4) || !writeTone(dir + QStringLiteral("/main.wav"), 660, 1.2)
            || !writeTone(dir + QStringLiteral("/end.wav"), 880, 0.4))
            return false;
        ini = QStringLiteral("[Main]\r\n"
                             "Config.WaveMessages.ReadyMessage.Text=%1/ready.wav#13#10\r\n"
                             "Config.WaveMessages.MainMessage.Text=%1/main.wav#13#10\r\n"
                             "Config.WaveMessages.StoppedMessage.Text=%1/end.wav#13#10\r\n"
                             "Config_TimeoverMessage=%1/end.wav\r\n"
                             "Config_OnHookMessage=%1/end.wav\r\n")
                  .arg(dir);
    } else {
        ini = QStringLiteral("[Main]\r\n"
                             "Config_UseSAPI=1\r\n"
                             "Config.WaveMessages.ReadyMessage.Text=電話です。１を押してください。#13#10\r\n"
                             "Config.WaveMessages.MainMessage.Text=メインメッセージです。#13#10\r\n"
                             "Config.WaveMessages.StoppedMessage.Text=停止しました。#13#10\r\n"
                             "Config_TimeoverMessage=時間切れです。\r\n"
                             "Config_OnHookMessage=終わります。\r\n");
    }
    QFile f(line.dataDir + QStringLiteral("/Quorlin.ini"));
    return f.open(QIODevice::WriteOnly) && f.write(toAnsi(ini)) > 0;
}

QString commentOf(int job)
{
    return QStringLiteral("soak %1 %2").arg(job, 5, 10, QChar(u'0')).arg(QLatin1String(KindNames[int(kindOf(job))]));
}

int jobOfComment(const QString &comment)
{
    return comment.section(u' ', 1, 1).toInt();
}

void writeJobs(const Line &line)
{
    Context ctx;
    const TDateTime now = Now();
    for (int i = 0; i < line.calls; ++i) {
        TJobItem *job = ctx.OutboxJobs.NewItem();
        job->Comment = commentOf(i);
        job->NumberList = {numberOf(line, i)};
        job->StartTime = job->NextTime = now - 60 / SecondsPerDay;
        job->EndTime = now + 30; // days: no job times out during the run
        job->CallInterval = 86400;
        job->OffHookTimeOut = line.sip ? 4 : 30;
        job->Status = jsStart;
    }
    JobFile::Write(ctx.OutboxJobs, ctx.SentJobs, line.dataDir + QStringLiteral("/Quorlin.job"));
}

int historyLines(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return int(f.readAll().count('\n'));
}

// What each job's log and exit code must show, by the callee it called.
QString checkJob(const Line &line, const TJobItem &job)
{
    const int i = jobOfComment(job.Comment.toString());
    const Kind k = kindOf(i);
    const QString number = numberOf(line, i);
    // A log line is the date-time text, a blank and the text.
    const QStringList log = job.Log.toStringList();
    auto has = [&log](const QString &text) {
        return std::any_of(log.begin(), log.end(), [&](const QString &l) { return l.endsWith(u' ' + text); });
    };
    const QString notContacted = QStringLiteral("'%1'と連絡がとれませんでした").arg(number);
    QStringList wrong;
    if (job.CallCount != 1)
        wrong << QStringLiteral("called %1 times").arg(job.CallCount);
    if (!log.value(log.size() - 1).endsWith(QStringLiteral(" コールが終了しました")))
        wrong << QStringLiteral("the log does not end with the end of the call");
    const TJobExitCode wantExit = k == Kind::Stopped ? jeReceiver : jeNone;
    if (job.ExitCode != wantExit)
        wrong << QStringLiteral("exit code %1").arg(JobExitCodeIdent(job.ExitCode));
    switch (k) {
    case Kind::Answered: {
        // Heard the main message to its end and the closing message; without a stop it counts as not contacted.
        const QString closing = line.sip ? line.dataDir + QStringLiteral("/end.wav") : QStringLiteral("終わります。");
        if (!has(QStringLiteral("'1'が押されました\r\n")) || !has(QStringLiteral("'%1'を再生しています").arg(closing))
            || !has(notContacted))
            wrong << QStringLiteral("not acknowledged, or no closing message");
        break;
    }
    case Kind::Stopped:
        if (!has(QStringLiteral("連絡相手'%1'が繰り返しを停止しました").arg(number)))
            wrong << QStringLiteral("no stop by the callee");
        break;
    case Kind::Busy:
        if (!has(notContacted) || (!line.sip && !has(QStringLiteral("Call state: busy"))))
            wrong << QStringLiteral("no busy line, or contacted");
        break;
    case Kind::HungUp:
        if (!has(notContacted) || !has(QStringLiteral("'1'が押されました\r\n")))
            wrong << QStringLiteral("no hang-up after the acknowledgement");
        break;
    case Kind::Unanswered:
        if (!has(notContacted) || !has(QStringLiteral("制限時間内に、受話が確認できませんでした。")))
            wrong << QStringLiteral("no answer time-out");
        break;
    }
    if (wrong.isEmpty())
        return {};
    return commentOf(i) + QStringLiteral(": ") + wrong.join(QStringLiteral(", ")) + QStringLiteral("\n    ")
        + log.join(QStringLiteral("\n    "));
}

// Heap bytes that the log lines of `jobs` take when they are made as the
// program makes them: each line encoded from its text on its own (an
// AnsiString from a QString, as the job log writes it) and appended one by
// one. With `upTo` >= 0, jobs numbered from `upTo` on count only their first
// line: their logs as they were before their own call.
qint64 logHeapBytes(const std::vector<const TJobItem *> &jobs, int upTo)
{
    std::vector<AnsiStringList> logs(jobs.size());
    const size_t vectorOnly = mallinfo2().uordblks;
    for (size_t j = 0; j < jobs.size(); ++j) {
        const bool called = upTo < 0 || jobOfComment(jobs[j]->Comment.toString()) < upTo;
        for (const AnsiString &l : jobs[j]->Log) {
            logs[j].append(AnsiString(l.toString()));
            if (!called)
                break;
        }
    }
    return qint64(mallinfo2().uordblks - vectorOnly);
}

struct Sample
{
    int calls;
    double seconds;
    long rssKiB;
    int fds;
};

// One quorlin-callee per kind on a free port; false when one does not start.
bool startCallees(const Line &line, std::vector<std::unique_ptr<QProcess>> &callees, QList<int> &ports)
{
    const QString program = qEnvironmentVariable("QUORLIN_BINARY_DIR") + QStringLiteral("/tools/callee/quorlin-callee");
    const int perKind = line.calls / KindCount + 2;
    for (int k = 0; k < KindCount; ++k) {
        QStringList args = {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--answer-after"),
                            QStringLiteral("0.2"), QStringLiteral("--calls"), QString::number(perKind)};
        switch (Kind(k)) {
        case Kind::Answered: args << QStringLiteral("--keys") << QStringLiteral("1@0.3"); break;
        case Kind::Stopped: args << QStringLiteral("--keys") << QStringLiteral("1@0.3,9@0.7,#@0.9"); break;
        case Kind::Busy: args << QStringLiteral("--refuse") << QStringLiteral("486"); break;
        case Kind::HungUp:
            args << QStringLiteral("--keys") << QStringLiteral("1@0.3") << QStringLiteral("--hangup-after")
                 << QStringLiteral("1.2");
            break;
        case Kind::Unanswered: args << QStringLiteral("--no-answer"); break;
        }
        auto p = std::make_unique<QProcess>();
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setReadChannel(QProcess::StandardError);
        p->start(program, args);
        if (!p->waitForStarted())
            return false;
        // "quorlin-callee: listening on 127.0.0.1:PORT"
        QByteArray said;
        while (!said.contains('\n') && p->waitForReadyRead(10000))
            said += p->readAllStandardError();
        const int port = said.mid(said.lastIndexOf(':') + 1).trimmed().toInt();
        if (port <= 0)
            return false;
        ports << port;
        callees.push_back(std::move(p));
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    Line line;
    line.sip = args.value(1) == QLatin1String("sip");
    if (args.size() < 2 || (!line.sip && args.value(1) != QLatin1String("sim"))) {
        std::fprintf(stderr, "usage: bench_soak_calls sim|sip [CALLS]\n");
        return 2;
    }
    line.calls = args.value(2, line.sip ? QStringLiteral("300") : QStringLiteral("2000")).toInt();
    if (qEnvironmentVariableIsEmpty("QUORLIN_BINARY_DIR"))
        qputenv("QUORLIN_BINARY_DIR", QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/../..")));
    const int warmup = line.calls / 10;

    QTemporaryDir dir;
    line.dataDir = dir.filePath(QStringLiteral("data"));
    QDir().mkpath(line.dataDir);
    QDir().mkpath(dir.filePath(QStringLiteral("runtime")));

    std::vector<std::unique_ptr<QProcess>> callees;
    if (line.sip && !startCallees(line, callees, line.calleePorts)) {
        std::fprintf(stderr, "the callees did not start\n");
        return 1;
    }
    if (!writeSettings(line)) {
        std::fprintf(stderr, "cannot write the settings\n");
        return 1;
    }
    writeJobs(line);
    std::vector<int> attemptsBefore(size_t(line.calls) + 1, 0); // attempts of the first n calls
    for (int i = 0; i < line.calls; ++i)
        attemptsBefore[size_t(i) + 1] = attemptsBefore[size_t(i)] + attemptsOf(line, kindOf(i));

    QProcess quorlin;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("share")));
    env.insert(QStringLiteral("QUORLIN_SPEECH"), QStringLiteral("sim"));
    env.insert(QStringLiteral("QUORLIN_SIM_TIMESCALE"), QStringLiteral("0.01"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("ja_JP.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("ja_JP.UTF-8"));
    env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Tokyo"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    quorlin.setProcessEnvironment(env);
    quorlin.setStandardOutputFile(dir.filePath(QStringLiteral("stdout.log")));
    quorlin.setStandardErrorFile(dir.filePath(QStringLiteral("stderr.log")));
    const QString program = qEnvironmentVariable("QUORLIN_BINARY_DIR") + QStringLiteral("/app/quorlin");
    const QStringList quorlinArgs = {QStringLiteral("--headless"), QStringLiteral("--line"),
                                     line.sip ? QStringLiteral("sip") : QStringLiteral("sim"),
                                     QStringLiteral("--data-dir"), line.dataDir};
    std::printf("%s %s\n", qPrintable(program), qPrintable(quorlinArgs.join(u' ')));
    quorlin.start(program, quorlinArgs);
    if (!quorlin.waitForStarted()) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        return 1;
    }
    const qint64 pid = quorlin.processId();
    const QString history = line.dataDir + QStringLiteral("/Quorlin.his");

    QElapsedTimer clock;
    clock.start();
    std::vector<Sample> samples;
    Sample base{-1, 0, 0, 0};
    QStringList baseFds;
    long maxRss = 0;
    int maxFds = 0;
    int done = 0;
    int nextSample = 0;
    // Each call ends within a minute; a run that stops making progress has failed.
    qint64 lastProgress = 0;
    while (done < line.calls) {
        QThread::msleep(100);
        if (quorlin.state() == QProcess::NotRunning) {
            std::fprintf(stderr, "the program ended after %d calls\n", done);
            break;
        }
        const int attempts = historyLines(history);
        int calls = done;
        while (calls < line.calls && attemptsBefore[size_t(calls) + 1] <= attempts)
            ++calls;
        if (calls != done)
            lastProgress = clock.elapsed();
        done = calls;
        if (clock.elapsed() - lastProgress > 60000) {
            std::fprintf(stderr, "no call ended for a minute, after %d calls\n", done);
            break;
        }
        const long rss = residentKiB(pid);
        const int fds = openDescriptors(pid);
        if (done >= warmup && base.calls < 0) {
            base = {done, clock.elapsed() / 1000.0, rss, fds};
            baseFds = descriptorTargets(pid);
            samples.push_back(base);
            nextSample = done + line.calls / 10;
        }
        if (base.calls >= 0) {
            maxRss = qMax(maxRss, rss);
            maxFds = qMax(maxFds, fds);
            if (done >= nextSample && done < line.calls) {
                samples.push_back({done, clock.elapsed() / 1000.0, rss, fds});
                nextSample = done + line.calls / 10;
            }
        }
    }
    // The last call's end is logged right after its last attempt; the settled state is measured.
    QThread::msleep(2000);
    const Sample last{done, clock.elapsed() / 1000.0, residentKiB(pid), openDescriptors(pid)};
    const QStringList lastFds = descriptorTargets(pid);
    samples.push_back(last);
    maxRss = qMax(maxRss, last.rssKiB);
    maxFds = qMax(maxFds, last.fds);

    ::kill(pid_t(pid), SIGTERM); // saves the job file, as a quit does
    quorlin.waitForFinished(60000);
    for (auto &c : callees)
        c->terminate();
    for (auto &c : callees)
        c->waitForFinished(10000);

    std::printf("%s line, %d calls in %.0f s (%.2f s a call)\n", line.sip ? "SIP" : "simulated", done,
                last.seconds, done ? last.seconds / done : 0.0);
    std::printf("%8s %8s %10s %5s\n", "calls", "seconds", "RSS KiB", "fds");
    for (const Sample &s : samples)
        std::printf("%8d %8.1f %10ld %5d\n", s.calls, s.seconds, s.rssKiB, s.fds);

    // The job file as the run saved it: every job's log and exit code.
    Context after;
    int failures = 0;
    std::vector<const TJobItem *> jobs;
    try {
        JobFile::Read(after.OutboxJobs, after.SentJobs, line.dataDir + QStringLiteral("/Quorlin.job"));
    } catch (const std::exception &e) {
        std::printf("the saved job file cannot be read: %s\n", e.what());
        ++failures;
    }
    for (const TJob *list : {&after.OutboxJobs, &after.SentJobs})
        for (const TJobItem *job : *list)
            jobs.push_back(job);
    if (int(jobs.size()) != line.calls) {
        std::printf("%zu jobs saved of %d\n", jobs.size(), line.calls);
        ++failures;
    }
    for (const TJobItem *job : jobs)
        if (const QString wrong = checkJob(line, *job); !wrong.isEmpty()) {
            if (++failures <= 10)
                std::printf("  %s\n", qPrintable(wrong));
        }
    std::printf("jobs whose log or exit code is wrong: %d of %zu\n", failures, jobs.size());

    const qint64 dataAdded = logHeapBytes(jobs, -1) - logHeapBytes(jobs, base.calls);
    const double grownMB = (last.rssKiB - base.rssKiB) / 1024.0;
    const double beyondMB = grownMB - dataAdded / 1048576.0;
    std::printf("resident memory after %d calls %.1f MB, at the end %.1f MB (peak %.1f MB): grown %.2f MB\n",
                base.calls, base.rssKiB / 1024.0, last.rssKiB / 1024.0, maxRss / 1024.0, grownMB);
    std::printf("log lines added by the later calls (heap, one text a line): %.2f MB\n", dataAdded / 1048576.0);
    std::printf("growth beyond that data: %.2f MB (target < 2 MB)\n", beyondMB);
    std::printf("open descriptors after %d calls %d, at the end %d, most %d (target: no growth)\n", base.calls,
                base.fds, last.fds, maxFds);
    if (lastFds != baseFds) {
        QStringList added = lastFds;
        for (const QString &t : baseFds)
            added.removeOne(t);
        std::printf("descriptors added: %s\n", qPrintable(added.join(QStringLiteral(", "))));
    }
    // A file open for a moment (the history while a line is appended) is no growth.
    const bool ok = failures == 0 && done == line.calls && beyondMB < 2.0 && last.fds <= base.fds;
    if (!ok) {
        QFile err(dir.filePath(QStringLiteral("stderr.log")));
        if (err.open(QIODevice::ReadOnly))
            std::printf("program's log, last lines:\n%s\n", err.readAll().right(3000).constData());
    }
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
