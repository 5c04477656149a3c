#include "jobscontroller.h"

#include "apierror.h"
#include "context.h"
#include "httpserver.h"
#include "jobservice.h"
#include "jobsidecar.h"
#include "mailmessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <cmath>
#include <limits>

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

namespace {

QJsonObject bodyObject(const HttpRequest &request)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError)
        throw ApiError(ApiErrorKind::BadRequest,
                       QStringLiteral("malformed JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
    if (!doc.isObject())
        throw ApiError(ApiErrorKind::BadRequest, QStringLiteral("the body is not a JSON object"));
    return doc.object();
}

QString textField(const QJsonObject &o, const QString &name, const QString &fallback = {})
{
    const QJsonValue v = o.value(name);
    if (v.isUndefined())
        return fallback;
    if (!v.isString())
        throw ApiError(ApiErrorKind::BadRequest, QStringLiteral("'%1' must be a text").arg(name));
    return v.toString();
}

uint32_t countField(const QJsonObject &o, const QString &name, uint32_t fallback)
{
    const QJsonValue v = o.value(name);
    if (v.isUndefined())
        return fallback;
    const double d = v.toDouble(-1);
    if (!v.isDouble() || d < 0 || d > double(std::numeric_limits<uint32_t>::max()) || d != std::floor(d))
        throw ApiError(ApiErrorKind::BadRequest, QStringLiteral("'%1' must be a whole number from 0 to %2")
                                                     .arg(name)
                                                     .arg(std::numeric_limits<uint32_t>::max()));
    return uint32_t(d);
}

TDateTime timeField(const QJsonObject &o, const QString &name, TDateTime fallback)
{
    const QJsonValue v = o.value(name);
    if (v.isUndefined())
        return fallback;
    const QDateTime t = v.isString() ? QDateTime::fromString(v.toString(), Qt::ISODateWithMs) : QDateTime();
    if (!t.isValid())
        throw ApiError(ApiErrorKind::BadRequest,
                       QStringLiteral("'%1' must be an ISO 8601 date-time such as 2026-12-16T09:30:00+09:00").arg(name));
    return toTDateTime(t.toLocalTime());
}

QString numbersField(const QJsonObject &o)
{
    const QJsonValue v = o.value(QStringLiteral("numbers"));
    QStringList numbers;
    if (v.isString()) {
        numbers = fromCommaText(v.toString());
    } else if (v.isArray()) {
        for (const QJsonValue &n : v.toArray()) {
            if (!n.isString())
                throw ApiError(ApiErrorKind::BadRequest, QStringLiteral("'numbers' must hold texts"));
            // Each element is one number as it stands: a script's commas are its own.
            if (const QString number = n.toString().trimmed(); !number.isEmpty())
                numbers += number;
        }
    } else if (!v.isUndefined()) {
        throw ApiError(ApiErrorKind::BadRequest, QStringLiteral("'numbers' must be a list of texts or a comma text"));
    }
    if (numbers.isEmpty())
        throw ApiError(ApiErrorKind::BadRequest, QStringLiteral("'numbers' is missing: a job needs a number to call"));
    return CommaText(numbers);
}

// Recipients of one notice mail at most: a job over HTTP cannot make the operator's account a mass mailer.
constexpr qsizetype MaxNoticeRecipients = 10;

bool mayMail(const QString &address, const QStringList &allowed)
{
    const QString domain = address.section(u'@', -1);
    for (const QString &entry : allowed) {
        const QString e = entry.trimmed();
        if (e.startsWith(u'@') ? domain.compare(e.mid(1), Qt::CaseInsensitive) == 0
                               : address.compare(e, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The notice mail of a job over HTTP goes only to whom the operator allows
// (Config.HttpMailAllowed: addresses and "@domain" entries), read as the mailer reads them.
void checkNoticeMail(const QString &text, const TJobProp &config)
{
    QList<MailAddress> to;
    QString error;
    if (!parseAddressList(text, to, error))
        throw ApiError(ApiErrorKind::BadRequest, QStringLiteral("'noticeMail' cannot be read: ") + error);
    if (to.size() > MaxNoticeRecipients)
        throw ApiError(ApiErrorKind::BadRequest, QStringLiteral("'noticeMail' names %1 recipients, at most %2")
                                                     .arg(to.size())
                                                     .arg(MaxNoticeRecipients));
    for (const MailAddress &m : std::as_const(to))
        if (!mayMail(m.address, config.HttpMailAllowed))
            throw ApiError(ApiErrorKind::BadRequest,
                           QStringLiteral("'noticeMail' names %1, to whom the receiver may not send mail "
                                          "(Config_HttpMailAllowed lists the addresses and @domains it may)")
                               .arg(quotedText(m.address)));
}

// The fields of a new job from a request's body: what is left out gets the
// creation defaults, except that the job starts unless told otherwise.
JobItemParams jobParams(const QJsonObject &o, const JobService &jobs)
{
    static const QStringList known{
        QStringLiteral("comment"), QStringLiteral("numbers"), QStringLiteral("message"), QStringLiteral("start"),
        QStringLiteral("end"), QStringLiteral("interval"), QStringLiteral("answerTimeout"), QStringLiteral("noticeMail"),
        QStringLiteral("status"), QStringLiteral("openingInterval"), QStringLiteral("openingCount")};
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!known.contains(it.key()))
            throw ApiError(ApiErrorKind::BadRequest, QStringLiteral("'%1' is not a field of a job; the fields are %2")
                                                         .arg(it.key(), known.join(QStringLiteral(", "))));
    // Read in this order, so that of two wrong fields the client is told of the same one each time.
    const QString comment = textField(o, QStringLiteral("comment"));
    const QString numbers = numbersField(o);
    const QString message = textField(o, QStringLiteral("message"));
    JobItemParams p = jobs.creationDefaults(timeField(o, QStringLiteral("start"), Now()));
    p.Comment = comment;
    p.NumberList = numbers;
    p.SpeechMessage = message;
    p.EndTime = timeField(o, QStringLiteral("end"), p.EndTime);
    p.CallInterval = countField(o, QStringLiteral("interval"), p.CallInterval);
    p.OffHookTimeout = countField(o, QStringLiteral("answerTimeout"), p.OffHookTimeout);
    p.EndingMailAddress = textField(o, QStringLiteral("noticeMail"));
    p.OpenningInterval = countField(o, QStringLiteral("openingInterval"), 0);
    const uint32_t openingCount = countField(o, QStringLiteral("openingCount"), 0);
    if (openingCount > uint32_t(std::numeric_limits<int32_t>::max()))
        throw ApiError(ApiErrorKind::BadRequest, QStringLiteral("'openingCount' is too large"));
    p.OpenningCount = int32_t(openingCount);
    const QString status = textField(o, QStringLiteral("status"), QStringLiteral("start"));
    if (status == u"start")
        p.Status = jsStart;
    else if (status == u"pause")
        p.Status = jsPause;
    else if (status == u"stop")
        p.Status = jsStop;
    else
        throw ApiError(ApiErrorKind::BadRequest,
                       QStringLiteral("'status' must be \"start\", \"pause\" or \"stop\", not \"%1\"").arg(status));
    return p;
}

} // namespace

JobsController::JobsController(Context &ctx, JobService &jobs)
    : m_ctx(ctx), m_jobs(jobs)
{
}

TJobItem &JobsController::job(const QString &id)
{
    TJobItem *job = m_jobs.find(id);
    if (!job)
        throw ApiError(ApiErrorKind::NotFound, QStringLiteral("no job %1").arg(id));
    return *job;
}

// Parameters: query folder ("outbox", "sent", "queue"; none: the outbox, then
// the sent jobs), limit (1 to JobService::MaxPageSize, which is also the
// default), after (the reference or ID of the job the page starts after).
// Result: jobs (a list of the jobs' summaries, JobService::describe without
// the log), next (the `after` of the next page, or null after the last).
ApiResult JobsController::list(const HttpRequest &request)
{
    const auto query = [&request](const char *name) {
        return request.query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
    };
    int limit = JobService::MaxPageSize;
    if (request.query.hasQueryItem(QStringLiteral("limit"))) {
        bool ok = false;
        limit = query("limit").toInt(&ok);
        if (!ok || limit < 1 || limit > JobService::MaxPageSize)
            throw ApiError(ApiErrorKind::BadRequest,
                           QStringLiteral("'limit' must be a whole number from 1 to %1").arg(JobService::MaxPageSize));
    }
    const JobService::ListPage page = m_jobs.listPage(query("folder"), query("after"), limit);
    return {{{QStringLiteral("jobs"), QJsonArray::fromVariantList(page.jobs)},
             {QStringLiteral("next"), page.next.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(page.next)}}};
}

// Parameters: a JSON object with numbers (a list of texts or a comma text) and
// optionally comment, message, start, end (ISO 8601), interval (minutes),
// answerTimeout (seconds), noticeMail, status ("start", "pause", "stop"),
// openingInterval (minutes), openingCount; within JobService::checkClientBounds,
// and noticeMail only to Config.HttpMailAllowed, at most 10 recipients.
// Result (created): id, reference. TooMany beyond Config.HttpMaxJobs open jobs.
ApiResult JobsController::add(const HttpRequest &request)
{
    const JobItemParams params = jobParams(bodyObject(request), m_jobs);
    m_jobs.checkClientBounds(params, Now());
    checkNoticeMail(params.EndingMailAddress, m_ctx.Config);
    requireRoomForJob(m_ctx, m_jobs);
    TJobItem *job = m_jobs.addJob(params, httpOrigin());
    qCInfo(lcHttp) << "job" << job->ID() << "added from" << request.peer.toString();
    return {{{QStringLiteral("id"), job->ID()}, {QStringLiteral("reference"), job->Reference}}, true};
}

// Parameters: id, the job's ID or reference.
// Result: what JobService::describe tells of the job, with its log. NotFound when there is none.
ApiResult JobsController::show(const QString &id)
{
    return {QJsonObject::fromVariantMap(m_jobs.describe(job(id)))};
}

// Parameters: id, the job's ID or reference.
// Result: id, reference, stopped (false when it was stopped already or has left the outbox). NotFound when there is none.
ApiResult JobsController::stop(const QString &id)
{
    TJobItem &found = job(id);
    // A job that has left the outbox has ended: there is nothing left to stop.
    const bool stopped = found.Job() == &m_ctx.OutboxJobs && m_jobs.stopJob(found.ID());
    return {{{QStringLiteral("id"), found.ID()},
             {QStringLiteral("reference"), JobSidecar::ensureReference(found)},
             {QStringLiteral("stopped"), stopped}}};
}

// Parameters: id, the job's reference or ID; a job that came over HTTP, finished or stopped.
// Result: id, reference, removed (true). NotFound when there is none; Conflict for a
// job that may still call, is being called, or was not created over HTTP.
ApiResult JobsController::remove(const QString &id)
{
    TJobItem &found = job(id);
    if (JobService::origin(found) != httpOrigin())
        throw ApiError(ApiErrorKind::Conflict, QStringLiteral("job %1 was not created over HTTP: the operator removes it").arg(id));
    const QString reference = JobSidecar::ensureReference(found);
    const int32_t number = found.ID();
    if (!m_jobs.removeJob(found))
        throw ApiError(ApiErrorKind::Conflict,
                       QStringLiteral("job %1 may still call: stop it first (a stopped job is removed once its queued call is gone)").arg(id));
    qCInfo(lcHttp).noquote() << "job" << quotedText(reference) << "removed";
    return {{{QStringLiteral("id"), number}, {QStringLiteral("reference"), reference}, {QStringLiteral("removed"), true}}};
}
