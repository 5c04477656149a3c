/*
 * Turns the fuzz bytes into a sequence of at most 32 HTTP requests, passes them straight to the
 * API object and returns the first broken rule as text. Two bytes at the start of a step choose
 * the method, the route and whether the real token is sent; further bytes fill in paths, numbers
 * and the body. One context serves the whole sequence, so jobs made by early requests can be
 * stopped by later ones and count towards the limit. The job lists are captured before a request
 * and compared with what its answer claims. After the last request the lists also go through the
 * shared show, save and read back check.
 */
#include "entries.h"
#include "fuzzinput.h"
#include "jobitems.h"

#include "context.h"
#include "httpapi.h"
#include "jobfile.h"
#include "jobservice.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString Token = QStringLiteral("fuzz-token");
constexpr int MaxJobs = 4;

} // namespace

namespace FuzzEntry {

QString httpRequest(QByteArrayView data)
{
    const ClockFreeze freeze;
    Context ctx;
    ctx.Config.HttpToken = Token;
    ctx.Config.HttpMaxJobs = MaxJobs;
    // The name `oncall` is the one that route 3 below puts in its path, so that route refers to a
    // list that is configured.
    ctx.Config.HttpNumberLists = {QStringLiteral("oncall=0311112222,sip:100@127.0.0.1")};
    JobService service(ctx);
    HttpApi api(ctx, service);

    FuzzInput in(data);
    // The cap keeps one long input from running on: bytes left after 32 requests are ignored.
    for (int step = 0; !in.empty() && step < 32; ++step) {
        const uint8_t op = in.byte();
        // Serves two purposes: it selects the job number for a stop request, and values from 0xF0
        // up replace the token. For example, 0x0A sends the real token and, on the stop route,
        // names job 10 % 8 = 2.
        const uint8_t pick = in.byte();
        HttpRequest r;
        // The top bit gives the method and the remainder by 6 the route, both from one byte: 0x80
        // is 128, so it makes a GET on route 2, while 0x06 makes a POST on route 0.
        r.method = op & 0x80 ? "GET" : "POST";
        r.authorization = pick < 0xF0 ? QByteArray("Bearer ") + Token.toUtf8() : QByteArray("Bearer ") + in.bytes(16);
        switch (op % 6) {
        case 0: r.path = QStringLiteral("/api/v1/jobs"); break;
        case 1: r.path = QStringLiteral("/api/v1/jobs/%1/stop").arg(pick % 8); break;
        case 2:
            r.path = QStringLiteral("/api/v1/alerts/prometheus");
            r.query.addQueryItem(QStringLiteral("numbers"), fuzzText(in.bytes(64)));
            break;
        case 3: r.path = QStringLiteral("/api/v1/alerts/prometheus/oncall"); break;
        case 4: r.path = QStringLiteral("/api/v1/alerts/prometheus/") + fuzzText(in.bytes(16)); break;
        default:
            // Replaces the method chosen above, so this route also tries methods other than GET
            // and POST.
            r.method = in.bytes(8);
            r.path = fuzzText(in.bytes(64));
            break;
        }
        // The body: a length of two bytes, then that many bytes.
        const qsizetype length = qMin<qsizetype>(in.value<uint16_t>() % 8192, in.remaining());
        for (qsizetype i = 0; i < length; ++i)
            r.body += char(in.byte());

        // Must be taken before `handle`, which may change the lists; the refusal check below
        // compares against these bytes.
        const QByteArray before = JobFile::Serialize(ctx.OutboxJobs, ctx.SentJobs);
        const int count = ctx.OutboxJobs.Count();
        const HttpReply reply = api.handle(r);

        // The complete set of accepted answers. A status outside it, such as 500, is reported as a
        // finding.
        static const QList<int> statuses{200, 201, 400, 401, 404, 405, 429};
        if (!statuses.contains(reply.status))
            return QStringLiteral("a request was answered with %1").arg(reply.status);
        QJsonParseError error;
        // Applies to refusals as well as successes, and an empty body fails here too because it is
        // not valid JSON.
        const QJsonDocument doc = QJsonDocument::fromJson(reply.body, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return QStringLiteral("an answer is not a JSON object: %1").arg(QString::fromUtf8(reply.body.left(200)));
        if (pick >= 0xF0 && reply.status != 401)
            return QStringLiteral("a request without the token was answered with %1").arg(reply.status);
        if (reply.status >= 400) {
            if (doc.object().value(QStringLiteral("error")).toString().isEmpty())
                return QStringLiteral("a refusal (%1) without a reason").arg(reply.status);
            // Comparing the serialized bytes catches an edited job as well as an added or removed
            // one, which the count alone would miss.
            if (JobFile::Serialize(ctx.OutboxJobs, ctx.SentJobs) != before)
                return QStringLiteral("a refused request (%1) changed the jobs").arg(reply.status);
        }
        if (reply.status == 201) {
            // A missing or non-numeric id becomes -1, so an answer without a usable id is looked
            // up under that number.
            const TJobItem *job = ctx.OutboxJobs.FindByID(doc.object().value(QStringLiteral("id")).toInt(-1));
            if (!job || ctx.OutboxJobs.Count() != count + 1)
                return QStringLiteral("201 without a new job");
            if (job->Extra.value(QStringLiteral("origin")).toString() != QStringLiteral("http"))
                return QStringLiteral("a job made over HTTP is not marked as such");
        } else if (ctx.OutboxJobs.Count() != count) {
            // Tests for an equal count, so a job that disappeared is reported here too.
            return QStringLiteral("an answer %1 came with a new job").arg(reply.status);
        }
        // Checked after every request, so going over the limit is reported at the step that caused
        // it.
        if (api.openJobs() > MaxJobs)
            return QStringLiteral("%1 open jobs over HTTP, more than the %2 allowed").arg(api.openJobs()).arg(MaxJobs);
    }
    // What requests made is shown, saved and read back like any job.
    return showSaveAndReadBack(ctx, QStringLiteral("requests"));
}

} // namespace FuzzEntry
