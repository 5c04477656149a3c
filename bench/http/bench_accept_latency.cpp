// How long a client waits for a durable 201: the program runs headless with
// its HTTP receiver on a data folder that already holds N jobs; each sample is
// one POST /api/v1/jobs (a paused job, so no call runs meanwhile) sent when
// the previous answer has come. The answer comes once the job is written and
// synced. Also one page of GET /api/v1/jobs (the most a page holds) at N jobs.
//
//   bench_accept_latency [SAMPLES] [JOBS...]     (default 200 samples at 100 and 50000 jobs)
#include "context.h"
#include "httpclient.h"
#include "jobfile.h"
#include "quorlinprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <algorithm>
#include <cstdio>

namespace {

const QByteArray Token = "bench-token";

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

double percentile(QList<double> v, double p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.at(qMin(v.size() - 1, qsizetype(p * double(v.size()))));
}

// One request; its time in ms, or -1 when it failed (the answer's status in `status`).
double timed(QNetworkAccessManager &net, const QByteArray &method, const QUrl &url, const QByteArray &body, int *status)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + Token);
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = net.sendCustomRequest(request, method, body);
    bool done = false;
    QObject::connect(reply, &QNetworkReply::finished, [&done] { done = true; });
    if (!waitFor([&] { return done; }, 30000))
        return -1;
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return ms;
}

int run(int samples, int jobs)
{
    QuorlinHome home;
    const quint16 httpPort = freePort();
    {
        QFile ini(QDir(home.dataDir()).filePath(QStringLiteral("Quorlin.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write("[Main]\r\nConfig_HttpToken=" + Token + "\r\nConfig_HttpMaxJobs=1000000\r\n");
        Context ctx;
        for (int i = 0; i < jobs; ++i) {
            TJobItem *job = ctx.OutboxJobs.NewItem();
            job->Comment = AnsiString(QStringLiteral("stored job %1").arg(i));
            job->NumberList = QStringList{QStringLiteral("0311112222")};
            job->SpeechMessage = AnsiString(QStringLiteral("ディスクの空きが少なくなっています"));
            job->Status = jsStop;
        }
        JobFile::Write(ctx, home.jobFile());
    }
    QuorlinProcess quorlin(home.environment());
    quorlin.startHeadless(home.dataDir(), {QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(httpPort)});
    if (!waitFor([&] { return quorlin.log().contains(QStringLiteral("quorlin.main: running")) || quorlin.state() == QProcess::NotRunning; }, 120000)
        || quorlin.state() == QProcess::NotRunning) {
        std::fprintf(stderr, "the program did not start:\n%s\n", qPrintable(quorlin.log()));
        return 1;
    }
    QNetworkAccessManager net;
    const QUrl jobsUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/jobs").arg(httpPort));
    const QByteArray body = R"({"numbers":"0311112222","status":"pause","message":"bench"})";
    QList<double> accept;
    QElapsedTimer all;
    all.start();
    for (int i = 0; i < samples; ++i) {
        int status = 0;
        const double ms = timed(net, "POST", jobsUrl, body, &status);
        if (ms < 0 || status != 201) {
            std::fprintf(stderr, "POST failed (%d):\n%s\n", status, qPrintable(quorlin.log()));
            return 1;
        }
        accept << ms;
    }
    const double seconds = double(all.elapsed()) / 1000;
    QList<double> page;
    for (int i = 0; i < 5; ++i) {
        int status = 0;
        page << timed(net, "GET", QUrl(jobsUrl.toString() + QStringLiteral("?limit=1000")), {}, &status);
    }
    std::printf("%6d jobs: durable POST 201  p50 %6.2f ms  p99 %6.2f ms  max %6.2f ms  %6.0f jobs/s (one client, %d samples)"
                "   GET of one page of 1000: p50 %6.1f ms\n",
                jobs, percentile(accept, 0.5), percentile(accept, 0.99), percentile(accept, 1.0), samples / seconds, samples,
                percentile(page, 0.5));
    quorlin.terminate();
    quorlin.waitEnded(120000);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qputenv("QUORLIN_BINARY_DIR", QByteArray(QUORLIN_BINARY_DIR));
    const int samples = argc > 1 ? QByteArray(argv[1]).toInt() : 200;
    QList<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes << QByteArray(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {100, 50000};
    for (const int jobs : sizes)
        if (const int rc = run(samples, jobs))
            return rc;
    return 0;
}
