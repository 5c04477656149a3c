/*
 * Turns an HTTP request into a reply through a route table built once in the constructor. handle()
 * lets answer() do the work and then logs certain refusals. answer() splits the path, collects the
 * routes whose pattern fits, checks the caller's token against them, has old finished jobs removed
 * and runs the route whose method fits. The controllers return an ApiResult or throw, and answer()
 * turns either into a status and a body. The health and heartbeat controllers share m_health by
 * reference, so what setHealth() stores later reaches them too.
 */
#include "httpapi.h"

#include "context.h"
#include "jobservice.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <optional>

namespace {

const QString Any = QStringLiteral("{}");

HttpReply reply(int status, const QJsonObject &o)
{
    HttpReply r;
    r.status = status;
    r.body = QJsonDocument(o).toJson(QJsonDocument::Compact);
    return r;
}

// The same list goes into the text and into the Allow header, which HTTP requires with a 405.
HttpReply methodNotAllowed(const QByteArray &allowed)
{
    HttpReply r = HttpReply::error(405, QStringLiteral("this resource takes %1").arg(QString::fromLatin1(allowed)));
    r.headers.append(qMakePair(QByteArray("Allow"), allowed));
    return r;
}

// The parts of `parts` that `pattern` leaves open, or none when it does not match.
std::optional<QStringList> match(const QStringList &pattern, const QStringList &parts)
{
    // An open part stands for exactly one part, so "api/v1/jobs/{}" (4 parts) does not match
    // api/v1/jobs/17/stop (5 parts).
    if (pattern.size() != parts.size())
        return std::nullopt;
    QStringList args;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern.at(i) == Any)
            args << parts.at(i);
        else if (pattern.at(i) != parts.at(i))
            return std::nullopt;
    }
    // Empty for a pattern without open parts, which is still a match; only nullopt means no match.
    return args;
}

} // namespace

// The actions capture this, so they are bound to this very object: a copy of the table in another
// HttpApi would still call the controllers of the first. An action may use a.at(0) only if its
// pattern has an open part.
HttpApi::HttpApi(Context &ctx, JobService &jobs)
    : m_ctx(ctx), m_service(jobs), m_jobs(ctx, jobs), m_alerts(ctx, jobs)
{
    // Patterns are written without a leading slash because answer() drops empty parts from the
    // request's path; a pattern starting with a slash would begin with an empty part and never
    // match.
    const auto path = [](const char *text) { return QString::fromLatin1(text).split(u'/'); };
    using A = const QStringList &;
    // Where two routes match the same path, the methods of both are what a 405 allows, in this order.
    m_routes = {
        {"GET", path("api/v1/jobs"), [this](const HttpRequest &r, A) { return m_jobs.list(r); }},
        {"POST", path("api/v1/jobs"), [this](const HttpRequest &r, A) { return m_jobs.add(r); }},
        {"GET", path("api/v1/jobs/{}"), [this](const HttpRequest &, A a) { return m_jobs.show(a.at(0)); }},
        {"DELETE", path("api/v1/jobs/{}"), [this](const HttpRequest &, A a) { return m_jobs.remove(a.at(0)); }},
        {"POST", path("api/v1/jobs/{}/stop"), [this](const HttpRequest &, A a) { return m_jobs.stop(a.at(0)); }},
        {"POST", path("api/v1/alerts/prometheus"), [this](const HttpRequest &r, A) { return m_alerts.receive(r, QString()); },
         Access::Token, true},
        {"POST", path("api/v1/alerts/prometheus/{}"), [this](const HttpRequest &r, A a) { return m_alerts.receive(r, a.at(0)); },
         Access::Token, true},
        {"POST", path("api/v1/alerts/prometheus/heartbeat/{}"),
         [this](const HttpRequest &r, A a) { return m_heartbeats.notification(r, a.at(0)); }, Access::Token, true},
        {"GET", path("api/v1/heartbeats"), [this](const HttpRequest &, A) { return m_heartbeats.list(); }},
        {"POST", path("api/v1/heartbeats/{}"), [this](const HttpRequest &, A a) { return m_heartbeats.ping(a.at(0)); }},
        {"GET", path("-/healthy"), [this](const HttpRequest &, A) { return m_healthEndpoints.healthy(); }, Access::Open},
        {"GET", path("-/ready"), [this](const HttpRequest &, A) { return m_healthEndpoints.ready(); }, Access::Open},
        {"GET", path("metrics"), [this](const HttpRequest &, A) { return m_healthEndpoints.metrics(); }, Access::MetricsToken,
         false, HealthController::MetricsType},
    };
}

// The receiver's token opens every route. The metrics token is tried first and only for
// MetricsToken routes; when it is not set or does not fit, the check falls through to the
// receiver's token.
bool HttpApi::allowed(const HttpRequest &request, Access access) const
{
    switch (access) {
    case Access::Open: return true;
    case Access::MetricsToken:
        if (!m_ctx.Config.HttpMetricsToken.isEmpty() && authorized(request.authorization, m_ctx.Config.HttpMetricsToken))
            return true;
        break;
    case Access::Token: break;
    }
    return authorized(request.authorization, m_ctx.Config.HttpToken);
}

// An empty refusal counts a notification as taken, any other text counts it as refused with that
// text as the reason label. Without metrics in the run's health nothing is counted.
void HttpApi::countNotification(const QString &refusal) const
{
    if (!m_health.metrics)
        return;
    if (refusal.isEmpty())
        m_health.metrics->add(MetricNames::NotificationsReceived);
    else
        m_health.metrics->add(MetricNames::NotificationsRefused, {{QStringLiteral("reason"), refusal}});
}

bool HttpApi::authorized(const QByteArray &authorization, const QString &token)
{
    // The scheme is compared in lower case, so "Bearer" and "BEARER" both fit. An empty configured
    // token refuses everybody, and so does a header with nothing after the scheme.
    static const QByteArray scheme("bearer ");
    if (token.isEmpty() || authorization.size() <= scheme.size()
        || authorization.left(scheme.size()).toLower() != scheme)
        return false;
    // Digests of equal length, compared without an early exit: the time taken
    // tells nothing about how much of the token was right.
    const QByteArray given = QCryptographicHash::hash(authorization.mid(scheme.size()).trimmed(), QCryptographicHash::Sha256);
    const QByteArray wanted = QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
    // Collects the differing bits of all byte pairs: 0x41 against 0x43 leaves 0x02, and no later
    // pair can clear it, so the result is 0 only when all bytes agree.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < wanted.size(); ++i)
        diff |= static_cast<unsigned char>(given.at(i) ^ wanted.at(i));
    return diff == 0;
}

int HttpApi::openJobs() const
{
    return m_service.openJobs(httpOrigin());
}

int HttpApi::statusCode(ApiErrorKind kind)
{
    // There is no default label, so a compiler can warn when a new kind is not handled here;
    // refusalName() needs the same addition.
    switch (kind) {
    case ApiErrorKind::BadRequest: return 400;
    case ApiErrorKind::NotFound: return 404;
    case ApiErrorKind::Conflict: return 409;
    case ApiErrorKind::TooMany: return 429;
    case ApiErrorKind::Unavailable: return 503;
    }
    return 500;
}

namespace {
// The reason label of a refused notification.
QString refusalName(ApiErrorKind kind)
{
    // These are the labels for an ApiError; answer() itself adds "unauthorized" and "malformed",
    // which have no kind of their own.
    switch (kind) {
    case ApiErrorKind::BadRequest: return QStringLiteral("bad_request");
    case ApiErrorKind::NotFound: return QStringLiteral("not_found");
    case ApiErrorKind::Conflict: return QStringLiteral("conflict");
    case ApiErrorKind::TooMany: return QStringLiteral("too_many_jobs");
    case ApiErrorKind::Unavailable: return QStringLiteral("unavailable");
    }
    return QStringLiteral("other");
}
} // namespace

HttpReply HttpApi::handle(const HttpRequest &request)
{
    // The reason for the log is read back from the "error" member of the JSON body, so a refusal
    // whose body lacks it would be logged with an empty reason. Other statuses, such as 404 or
    // 503, are not logged here.
    HttpReply r = answer(request);
    if (r.status == 400 || r.status == 401 || r.status == 429)
        m_refusals.refused(r.status, QJsonDocument::fromJson(r.body).object().value(QStringLiteral("error")).toString(),
                           request.peer);
    return r;
}

HttpReply HttpApi::answer(const HttpRequest &request)
{
    // Skipping empty parts makes /api/v1/jobs, /api/v1/jobs/ and /api//v1/jobs the same path.
    const QStringList parts = request.path.split(u'/', Qt::SkipEmptyParts);
    // The two lists run in parallel: arguments.at(i) belongs to matching.at(i). The pointers into
    // m_routes stay valid because the table is not changed after the constructor, and as_const
    // keeps the loop from detaching the list.
    QList<const Route *> matching;
    QList<QStringList> arguments;
    for (const Route &route : std::as_const(m_routes)) {
        if (const std::optional<QStringList> args = match(route.pattern, parts)) {
            matching << &route;
            arguments << *args;
        }
    }
    // Without the token a client learns nothing, not even which paths exist;
    // the open routes alone answer anybody.
    const bool open = std::any_of(matching.begin(), matching.end(), [](const Route *r) { return r->access == Access::Open; });
    // A path that matches no route is judged as if it needed the receiver's token, so an unknown
    // path gives 401 without it and 404 with it.
    const bool anyAllowed = matching.isEmpty()
        ? allowed(request, Access::Token)
        : std::any_of(matching.begin(), matching.end(), [&](const Route *r) { return allowed(request, r->access); });
    if (!open && !anyAllowed) {
        // The method plays no part yet: a GET on a notification path without a token is counted as
        // well.
        if (std::any_of(matching.begin(), matching.end(), [](const Route *r) { return r->notification; }))
            countNotification(QStringLiteral("unauthorized"));
        HttpReply r = HttpReply::error(401, QStringLiteral("a request needs the header 'Authorization: Bearer <token>' with the receiver's token"));
        r.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer")));
        return r;
    }
    // What a client left behind is bounded: its finished jobs go after a time and beyond a number.
    m_service.removeFinished(httpOrigin(), Now(), m_ctx.Config.HttpKeepDays, m_ctx.Config.HttpMaxFinished);
    // Gathers the methods of the routes that fit the path but not the request: PUT on api/v1/jobs
    // collects GET and POST, and the 405 says "GET, POST".
    QByteArrayList methods;
    for (qsizetype i = 0; i < matching.size(); ++i) {
        const Route &route = *matching.at(i);
        if (route.method != request.method) {
            methods << route.method;
            continue;
        }
        // The check above passes as soon as one route of the path lets the caller in; this one
        // asks about the route that is about to run, which may need more.
        if (!allowed(request, route.access)) {
            HttpReply r = HttpReply::error(401, QStringLiteral("a request needs the header 'Authorization: Bearer <token>' with the receiver's token"));
            r.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer")));
            return r;
        }
        // The handlers are tried in order, so ApiError must come before its base QuorlinError, or
        // each refusal would become a 400 and lose its kind.
        try {
            const ApiResult result = route.action(request, arguments.at(i));
            if (route.notification)
                countNotification(QString());
            // A text answer brings its own status, so ready() can report 503 without throwing;
            // created and body are then ignored.
            if (result.textStatus != 0) {
                HttpReply r;
                r.status = result.textStatus;
                r.body = result.text;
                r.contentType = route.textType;
                return r;
            }
            return reply(result.created ? 201 : 200, result.body);
        } catch (const ApiError &e) {
            if (route.notification)
                countNotification(refusalName(e.kind()));
            return HttpReply::error(statusCode(e.kind()), e.message());
        } catch (const JobNotStored &e) {
            // Not on disk, so not accepted: the client tries again later.
            return HttpReply::error(statusCode(ApiErrorKind::Unavailable), e.message());
        } catch (const QuorlinError &e) {
            // The job service's refusals and a malformed notification: the request asked for what cannot be.
            if (route.notification)
                countNotification(QStringLiteral("malformed"));
            return HttpReply::error(statusCode(ApiErrorKind::BadRequest), e.message());
        }
    }
    // Reached only when no route ran: methods is filled when the path exists under other methods,
    // and empty when no route matched the path.
    if (!methods.isEmpty())
        return methodNotAllowed(methods.join(", "));
    return HttpReply::error(404, QStringLiteral("no such resource: %1").arg(request.path));
}
