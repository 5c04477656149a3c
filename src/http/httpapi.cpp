/*
 * Answers the HTTP requests that create, list, show and stop phone jobs, and turns alert
 * notifications into jobs. handle() checks the token, then picks a method by path and verb; a
 * QuorlinError thrown below it while reading a body or field becomes a 400 reply. Jobs are created
 * and stopped through JobService, while the outbox in the context is searched directly for open
 * jobs and alert groups. What ties a job to HTTP and to its alert group is kept in the job's Extra
 * map, which AlertSilencer reads again when the call has ended.
 */
#include "httpapi.h"

#include "alertnotification.h"
#include "context.h"
#include "jobservice.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <cmath>
#include <optional>
#include <limits>

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

namespace {

// Written in the log of a job whose alert has been resolved at its source.
const char *const TextAlertResolved = QT_TRANSLATE_NOOP("HttpApi", "アラートが解決されました");

QString translated(const char *source)
{
    return QCoreApplication::translate("HttpApi", source);
}


// Keys and value in a job's Extra map. AlertSilencer spells the three alert keys out as literals
// of its own, so a change here must be made there as well.
const QString OriginKey = QStringLiteral("origin");
const QString OriginHttp = QStringLiteral("http");
const QString GroupKeyKey = QStringLiteral("alertGroupKey");
const QString SourceKey = QStringLiteral("alertSource");
const QString LabelsKey = QStringLiteral("alertLabels");

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The status and a JSON body are set here; the other fields of HttpReply keep their defaults.
HttpReply reply(int status, const QJsonObject &o)
{
    HttpReply r;
    r.status = status;
    r.body = json(o);
    return r;
}

// The same text serves the message and the Allow header, which HTTP requires with a 405, so it
// must be a valid comma-separated list of methods.
HttpReply methodNotAllowed(const char *allowed)
{
    HttpReply r = HttpReply::error(405, QStringLiteral("this resource takes %1").arg(QLatin1String(allowed)));
    r.headers.append(qMakePair(QByteArray("Allow"), QByteArray(allowed)));
    return r;
}

// An empty body is malformed JSON as well, so a POST without one is refused and not read as an
// object without fields.
QJsonObject bodyObject(const HttpRequest &request)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError)
        throw QuorlinError(QStringLiteral("malformed JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
    if (!doc.isObject())
        throw QuorlinError(QStringLiteral("the body is not a JSON object"));
    return doc.object();
}

// The fallback stands for an absent field only. An explicit null is not a text and is refused,
// unlike in the alert parser, where null counts as absent.
QString textField(const QJsonObject &o, const QString &name, const QString &fallback = {})
{
    const QJsonValue v = o.value(name);
    if (v.isUndefined())
        return fallback;
    if (!v.isString())
        throw QuorlinError(QStringLiteral("'%1' must be a text").arg(name));
    return v.toString();
}

// JSON numbers arrive as doubles, so the range and the whole-number test come before the cast:
// 1.5, -1 and 4294967296 are refused, 30 and 30.0 pass.
uint32_t countField(const QJsonObject &o, const QString &name, uint32_t fallback)
{
    const QJsonValue v = o.value(name);
    if (v.isUndefined())
        return fallback;
    const double d = v.toDouble(-1);
    if (!v.isDouble() || d < 0 || d > double(std::numeric_limits<uint32_t>::max()) || d != std::floor(d))
        throw QuorlinError(QStringLiteral("'%1' must be a whole number from 0 to %2").arg(name).arg(std::numeric_limits<uint32_t>::max()));
    return uint32_t(d);
}

TDateTime timeField(const QJsonObject &o, const QString &name, TDateTime fallback)
{
    const QJsonValue v = o.value(name);
    if (v.isUndefined())
        return fallback;
    // Anything but a text gives an invalid QDateTime, so a wrong type and an unreadable date end
    // in the same error.
    const QDateTime t = v.isString() ? QDateTime::fromString(v.toString(), Qt::ISODateWithMs) : QDateTime();
    if (!t.isValid())
        throw QuorlinError(QStringLiteral("'%1' must be an ISO 8601 date-time such as 2026-12-16T09:30:00+09:00").arg(name));
    // Job times are kept in local time like Now(), so an offset in the text is converted: 00:30Z
    // becomes 09:30 on a machine at +09:00.
    return toTDateTime(t.toLocalTime());
}

// Takes either form and returns one comma text. Each list entry is itself split as comma text, so
// ["101,102", "103"] gives three numbers. An absent field, an empty text and an empty list all end
// in the error about missing numbers.
QString numbersField(const QJsonObject &o)
{
    const QJsonValue v = o.value(QStringLiteral("numbers"));
    QStringList numbers;
    if (v.isString()) {
        numbers = fromCommaText(v.toString());
    } else if (v.isArray()) {
        for (const QJsonValue &n : v.toArray()) {
            if (!n.isString())
                throw QuorlinError(QStringLiteral("'numbers' must hold texts"));
            numbers += fromCommaText(n.toString());
        }
    } else if (!v.isUndefined()) {
        throw QuorlinError(QStringLiteral("'numbers' must be a list of texts or a comma text"));
    }
    if (numbers.isEmpty())
        throw QuorlinError(QStringLiteral("'numbers' is missing: a job needs a number to call"));
    return CommaText(numbers);
}

// The fields of a new job from a request's body: what is left out gets the
// values a job created in the window gets.
JobItemParams jobParams(const QJsonObject &o, const TJobProp &config)
{
    static const QStringList known{
        QStringLiteral("comment"), QStringLiteral("numbers"), QStringLiteral("message"), QStringLiteral("start"),
        QStringLiteral("end"), QStringLiteral("interval"), QStringLiteral("answerTimeout"), QStringLiteral("noticeMail"),
        QStringLiteral("status"), QStringLiteral("openingInterval"), QStringLiteral("openingCount")};
    // Unknown names are refused before anything is read, so that a misspelt optional field does
    // not silently fall back to its default. A new field must be added to the list above as well
    // as read below.
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!known.contains(it.key()))
            throw QuorlinError(QStringLiteral("'%1' is not a field of a job; the fields are %2").arg(it.key(), known.join(QStringLiteral(", "))));
    JobItemParams p;
    const TDateTime now = Now();
    p.Comment = textField(o, QStringLiteral("comment"));
    p.NumberList = numbersField(o);
    p.SpeechMessage = textField(o, QStringLiteral("message"));
    p.StartTime = timeField(o, QStringLiteral("start"), now);
    // A TDateTime counts in days, hence the division by 24: a limit of 12 ends the job half a day
    // after its start. It is added to the requested start, not to the present time.
    p.EndTime = timeField(o, QStringLiteral("end"), p.StartTime + config.ElapsedLimit / 24.0);
    // The setting is divided by 60 in whole numbers, so 90 gives 1 and 59 gives 0. A negative
    // setting is raised to 0 first, as the cast to unsigned would turn it into a huge count.
    p.CallInterval = countField(o, QStringLiteral("interval"), uint32_t(qMax(config.CallInterval, 0) / 60));
    p.OffHookTimeout = countField(o, QStringLiteral("answerTimeout"), uint32_t(qMax(config.OffHookTimeOut, 0)));
    p.EndingMailAddress = textField(o, QStringLiteral("noticeMail"));
    p.OpenningInterval = countField(o, QStringLiteral("openingInterval"), 0);
    const uint32_t openingCount = countField(o, QStringLiteral("openingCount"), 0);
    // countField() allows the full unsigned range, but the job field is signed: above 2147483647
    // the cast below would not keep the value.
    if (openingCount > uint32_t(std::numeric_limits<int32_t>::max()))
        throw QuorlinError(QStringLiteral("'openingCount' is too large"));
    p.OpenningCount = int32_t(openingCount);
    const QString status = textField(o, QStringLiteral("status"), QStringLiteral("start"));
    if (status == u"start")
        p.Status = jsStart;
    else if (status == u"pause")
        p.Status = jsPause;
    else if (status == u"stop")
        p.Status = jsStop;
    else
        throw QuorlinError(QStringLiteral("'status' must be \"start\", \"pause\" or \"stop\", not \"%1\"").arg(status));
    return p;
}

// The numbers of a named list of the settings ("name=number,number").
std::optional<QString> namedNumbers(const TJobProp &config, const QString &name)
{
    // The first matching line wins. Spaces around the name and the numbers are dropped, so "night
    // = 101,102" is found as "night" and gives "101,102"; a line without "=" or with nothing
    // before it is passed over.
    for (const QString &line : config.HttpNumberLists) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && line.left(eq).trimmed() == name)
            return line.mid(eq + 1).trimmed();
    }
    return std::nullopt;
}

// Extra holds variants, so the labels are stored as a QVariantMap, the form that
// AlertSilencer::silence reads back with toMap().
QVariantMap toVariant(const AlertNotification::Labels &labels)
{
    QVariantMap m;
    for (auto it = labels.begin(); it != labels.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

// A paused job counts as open. A stopped one does not, even while it has no exit code yet, so it
// neither uses up the job limit nor holds back a new job for its alert group.
bool isOpen(const TJobItem *job)
{
    return job->ExitCode == jeNone && job->Status != jsStop;
}

} // namespace

HttpApi::HttpApi(Context &ctx, JobService &jobs)
    : m_ctx(ctx), m_jobs(jobs)
{
}

// An empty token in the settings refuses each request, rather than letting one with an empty token
// in. The scheme is compared in lower case, so "Bearer" and "BEARER" both pass; the token itself
// must match exactly apart from spaces around it.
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
    // Collects the differing bits of all bytes; it stays 0 only if every pair is equal.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < wanted.size(); ++i)
        diff |= static_cast<unsigned char>(given.at(i) ^ wanted.at(i));
    return diff == 0;
}

// Counted afresh from the outbox on each call, so there is no counter to keep in step when jobs
// end, move or are deleted.
int HttpApi::openJobs() const
{
    int n = 0;
    for (const TJobItem *job : m_ctx.OutboxJobs)
        if (job->Extra.value(OriginKey) == OriginHttp && isOpen(job))
            ++n;
    return n;
}

HttpReply HttpApi::handle(const HttpRequest &request)
{
    // Checked before the path, so a request without the token gets 401 whether or not the resource
    // exists.
    if (!authorized(request.authorization, m_ctx.Config.HttpToken)) {
        HttpReply r = HttpReply::error(401, QStringLiteral("a request needs the header 'Authorization: Bearer <token>' with the receiver's token"));
        r.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer")));
        return r;
    }
    // Empty parts are skipped, so a trailing or doubled slash makes no difference.
    // "/api/v1/jobs/7/stop" ends up as jobs, 7, stop once the first two are removed.
    QStringList parts = request.path.split(u'/', Qt::SkipEmptyParts);
    if (parts.size() < 3 || parts.at(0) != u"api" || parts.at(1) != u"v1")
        return HttpReply::error(404, QStringLiteral("no such resource: %1").arg(request.path));
    parts.remove(0, 2);
    const bool post = request.method == "POST";
    // The methods called here throw for bad input instead of building a reply; without this catch
    // the exception would leave handle().
    try {
        const bool get = request.method == "GET";
        if (parts.at(0) == u"jobs") {
            if (parts.size() == 1)
                return post ? addJob(request) : get ? listJobs(request) : methodNotAllowed("GET, POST");
            if (parts.size() == 2)
                return get ? showJob(parts.at(1)) : methodNotAllowed("GET");
            if (parts.size() == 3 && parts.at(2) == u"stop")
                return post ? stopJob(parts.at(1)) : methodNotAllowed("POST");
        } else if (parts.at(0) == u"alerts" && parts.size() >= 2 && parts.size() <= 3 && parts.at(1) == u"prometheus") {
            // A third part is the name of a number list; without it the list name is empty and
            // alert() looks in the query instead.
            return post ? alert(request, parts.size() == 3 ? parts.at(2) : QString()) : methodNotAllowed("POST");
        }
    } catch (const QuorlinError &e) {
        return HttpReply::error(400, e.message());
    }
    // Reached by paths that match no branch above, such as "jobs/7/start"; a known path with the
    // wrong method has been answered with 405 by then.
    return HttpReply::error(404, QStringLiteral("no such resource: %1").arg(request.path));
}

HttpReply HttpApi::tooManyJobs() const
{
    return HttpReply::error(429, QStringLiteral("%1 jobs that came over HTTP are open, as many as the receiver takes (Config_HttpMaxJobs)")
                                     .arg(openJobs()));
}

// openJobs() counts by this mark, so a job created here without it would escape the limit.
void HttpApi::markAsOurs(TJobItem *job)
{
    job->Extra.insert(OriginKey, OriginHttp);
}

HttpReply HttpApi::listJobs(const HttpRequest &request)
{
    const QVariantList jobs = m_jobs.list(request.query.queryItemValue(QStringLiteral("folder"), QUrl::FullyDecoded));
    return reply(200, {{QStringLiteral("jobs"), QJsonArray::fromVariantList(jobs)}});
}

HttpReply HttpApi::addJob(const HttpRequest &request)
{
    // The body is read before the limit is tested, so a faulty request gets its 400 even when no
    // more jobs are taken.
    const JobItemParams params = jobParams(bodyObject(request), m_ctx.Config);
    if (openJobs() >= m_ctx.Config.HttpMaxJobs)
        return tooManyJobs();
    TJobItem *job = m_jobs.addJob(params);
    markAsOurs(job);
    qCInfo(lcHttp) << "job" << job->ID() << "added from" << request.peer.toString();
    return reply(201, {{QStringLiteral("id"), job->ID()}, {QStringLiteral("reference"), job->Reference}});
}

HttpReply HttpApi::showJob(const QString &id)
{
    TJobItem *job = m_jobs.find(id);
    if (!job)
        return HttpReply::error(404, QStringLiteral("no job %1").arg(id));
    return reply(200, QJsonObject::fromVariantMap(m_jobs.describe(*job)));
}

// Replies with 200 in both cases; "stopped" tells whether the job was really stopped by this
// request.
HttpReply HttpApi::stopJob(const QString &id)
{
    TJobItem *job = m_jobs.find(id);
    if (!job)
        return HttpReply::error(404, QStringLiteral("no job %1").arg(id));
    // A job that has left the outbox has ended: there is nothing left to stop.
    const bool stopped = job->Job() == &m_ctx.OutboxJobs && m_jobs.stopJob(job->ID());
    return reply(200, {{QStringLiteral("id"), job->ID()}, {QStringLiteral("stopped"), stopped}});
}

HttpReply HttpApi::alert(const HttpRequest &request, const QString &listName)
{
    const AlertNotification n = AlertNotification::parse(request.body);
    // Handled before the numbers are looked up, as stopping jobs needs none: a resolved
    // notification works even if its number list has since been removed from the settings.
    if (!n.firing())
        return alertResolved(n);
    QString numbers;
    if (!listName.isEmpty()) {
        const std::optional<QString> named = namedNumbers(m_ctx.Config, listName);
        if (!named)
            return HttpReply::error(404, QStringLiteral("no number list named '%1' in the settings").arg(listName));
        numbers = *named;
    } else {
        numbers = request.query.queryItemValue(QStringLiteral("numbers"), QUrl::FullyDecoded);
    }
    // Covers a query without numbers as well as a named list with nothing after its "=".
    if (fromCommaText(numbers).isEmpty())
        throw QuorlinError(QStringLiteral("no numbers to call: add ?numbers=... or name a number list of the settings"));
    return alertFiring(n, numbers);
}

HttpReply HttpApi::alertFiring(const AlertNotification &n, const QString &numbers)
{
    // Alertmanager repeats a group's notification while it fires: the group's open job goes on as it is.
    for (TJobItem *job : m_ctx.OutboxJobs)
        if (isOpen(job) && job->Extra.value(GroupKeyKey).toString() == n.groupKey)
            return reply(200, {{QStringLiteral("id"), job->ID()}, {QStringLiteral("created"), false}});
    // Tested after the search for the group's open job, so a repeated notification is still
    // answered with 200 when the limit is reached.
    if (openJobs() >= m_ctx.Config.HttpMaxJobs)
        return tooManyJobs();
    JobItemParams p;
    p.Comment = n.comment();
    p.NumberList = numbers;
    p.SpeechMessage = n.speech();
    p.StartTime = Now();
    p.EndTime = p.StartTime + m_ctx.Config.ElapsedLimit / 24.0;
    // The same derivations as the defaults in jobParams(); a change to one belongs in the other.
    p.CallInterval = uint32_t(qMax(m_ctx.Config.CallInterval, 0) / 60);
    p.OffHookTimeout = uint32_t(qMax(m_ctx.Config.OffHookTimeOut, 0));
    p.Status = jsStart;
    TJobItem *job = m_jobs.addJob(p);
    markAsOurs(job);
    // These three are what AlertSilencer needs when the call ends: the key marks the job as an
    // alert's, the source says where to post, and the labels become the matchers.
    job->Extra.insert(GroupKeyKey, n.groupKey);
    job->Extra.insert(SourceKey, n.externalUrl);
    job->Extra.insert(LabelsKey, toVariant(n.silenceLabels()));
    qCInfo(lcHttp).noquote() << "alert group" << n.groupKey << "became job" << job->ID();
    return reply(201, {{QStringLiteral("id"), job->ID()}, {QStringLiteral("reference"), job->Reference}, {QStringLiteral("created"), true}});
}

HttpReply HttpApi::alertResolved(const AlertNotification &n)
{
    QJsonArray stopped;
    for (TJobItem *job : m_ctx.OutboxJobs) {
        // Looks at the exit code alone and not at isOpen(), so a job of the group that is already
        // stopped but has no exit code is closed here too.
        if (job->ExitCode != jeNone || job->Extra.value(GroupKeyKey).toString() != n.groupKey)
            continue;
        m_jobs.stopJob(job->ID());
        m_ctx.WriteLog(job, translated(TextAlertResolved));
        // Gives the job its end: a repeated "resolved" then passes it over, and if the group fires
        // again it gets a new job.
        job->ExitCode = jeCaller;
        stopped.append(job->ID());
    }
    if (!stopped.isEmpty())
        qCInfo(lcHttp).noquote() << "alert group" << n.groupKey << "resolved; jobs stopped:"
                                 << QString::fromUtf8(QJsonDocument(stopped).toJson(QJsonDocument::Compact));
    // A group without a matching job is no error: the sender gets 200 and an empty list.
    return reply(200, {{QStringLiteral("stopped"), stopped}});
}
