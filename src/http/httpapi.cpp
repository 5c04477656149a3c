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

HttpReply methodNotAllowed(const QByteArray &allowed)
{
    HttpReply r = HttpReply::error(405, QStringLiteral("this resource takes %1").arg(QString::fromLatin1(allowed)));
    r.headers.append(qMakePair(QByteArray("Allow"), allowed));
    return r;
}

// The parts of `parts` that `pattern` leaves open, or none when it does not match.
std::optional<QStringList> match(const QStringList &pattern, const QStringList &parts)
{
    if (pattern.size() != parts.size())
        return std::nullopt;
    QStringList args;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern.at(i) == Any)
            args << parts.at(i);
        else if (pattern.at(i) != parts.at(i))
            return std::nullopt;
    }
    return args;
}

} // namespace

HttpApi::HttpApi(Context &ctx, JobService &jobs)
    : m_ctx(ctx), m_service(jobs), m_jobs(ctx, jobs), m_alerts(ctx, jobs)
{
    const auto path = [](const char *text) { return QString::fromLatin1(text).split(u'/'); };
    // Where two routes match the same path, the methods of both are what a 405 allows, in this order.
    m_routes = {
        {"GET", path("jobs"), [this](const HttpRequest &r, const QStringList &) { return m_jobs.list(r); }},
        {"POST", path("jobs"), [this](const HttpRequest &r, const QStringList &) { return m_jobs.add(r); }},
        {"GET", path("jobs/{}"), [this](const HttpRequest &, const QStringList &a) { return m_jobs.show(a.at(0)); }},
        {"DELETE", path("jobs/{}"), [this](const HttpRequest &, const QStringList &a) { return m_jobs.remove(a.at(0)); }},
        {"POST", path("jobs/{}/stop"), [this](const HttpRequest &, const QStringList &a) { return m_jobs.stop(a.at(0)); }},
        {"POST", path("alerts/prometheus"), [this](const HttpRequest &r, const QStringList &) { return m_alerts.receive(r, QString()); }},
        {"POST", path("alerts/prometheus/{}"), [this](const HttpRequest &r, const QStringList &a) { return m_alerts.receive(r, a.at(0)); }},
    };
}

bool HttpApi::authorized(const QByteArray &authorization, const QString &token)
{
    static const QByteArray scheme("bearer ");
    if (token.isEmpty() || authorization.size() <= scheme.size()
        || authorization.left(scheme.size()).toLower() != scheme)
        return false;
    // Digests of equal length, compared without an early exit: the time taken
    // tells nothing about how much of the token was right.
    const QByteArray given = QCryptographicHash::hash(authorization.mid(scheme.size()).trimmed(), QCryptographicHash::Sha256);
    const QByteArray wanted = QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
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
    switch (kind) {
    case ApiErrorKind::BadRequest: return 400;
    case ApiErrorKind::NotFound: return 404;
    case ApiErrorKind::Conflict: return 409;
    case ApiErrorKind::TooMany: return 429;
    case ApiErrorKind::Unavailable: return 503;
    }
    return 500;
}

HttpReply HttpApi::handle(const HttpRequest &request)
{
    if (!authorized(request.authorization, m_ctx.Config.HttpToken)) {
        HttpReply r = HttpReply::error(401, QStringLiteral("a request needs the header 'Authorization: Bearer <token>' with the receiver's token"));
        r.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer")));
        return r;
    }
    const HttpReply noSuchResource = HttpReply::error(404, QStringLiteral("no such resource: %1").arg(request.path));
    QStringList parts = request.path.split(u'/', Qt::SkipEmptyParts);
    if (parts.size() < 3 || parts.at(0) != u"api" || parts.at(1) != u"v1")
        return noSuchResource;
    parts.remove(0, 2);
    // What a client left behind is bounded: its finished jobs go after a time and beyond a number.
    m_service.removeFinished(httpOrigin(), Now(), m_ctx.Config.HttpKeepDays, m_ctx.Config.HttpMaxFinished);
    QByteArrayList allowed;
    for (const Route &route : std::as_const(m_routes)) {
        const std::optional<QStringList> args = match(route.pattern, parts);
        if (!args)
            continue;
        if (route.method != request.method) {
            allowed << route.method;
            continue;
        }
        try {
            const ApiResult result = route.action(request, *args);
            return reply(result.created ? 201 : 200, result.body);
        } catch (const ApiError &e) {
            return HttpReply::error(statusCode(e.kind()), e.message());
        } catch (const JobNotStored &e) {
            // Not on disk, so not accepted: the client tries again later.
            return HttpReply::error(statusCode(ApiErrorKind::Unavailable), e.message());
        } catch (const QuorlinError &e) {
            // The job service's refusals and a malformed notification: the request asked for what cannot be.
            return HttpReply::error(statusCode(ApiErrorKind::BadRequest), e.message());
        }
    }
    if (!allowed.isEmpty())
        return methodNotAllowed(allowed.join(", "));
    return noSuchResource;
}
