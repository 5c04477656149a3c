#include "alertscontroller.h"

#include "alertlink.h"
#include "alertnotification.h"
#include "apierror.h"
#include "context.h"
#include "httpserver.h"
#include "jobservice.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

namespace {

// Written in the log of a job whose alert has been resolved at its source.
const char *const TextAlertResolved = QT_TRANSLATE_NOOP("AlertsController", "アラートが解決されました");
// Written in the log of a job whose group's firing alerts have changed.
const char *const TextAlertsChanged = QT_TRANSLATE_NOOP("AlertsController", "発生中のアラートが変わりました (%1件): 次の再生から新しいメッセージです");
// Written in the log of an ended job whose group pages again with another job.
const char *const TextPagedAgain = QT_TRANSLATE_NOOP("AlertsController", "グループに新しいアラートがあります: ジョブ%1で呼び出します");

// The numbers of a named list of the settings ("name=number,number").
std::optional<QString> namedNumbers(const TJobProp &config, const QString &name)
{
    for (const QString &line : config.HttpNumberLists) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && line.left(eq).trimmed() == name)
            return line.mid(eq + 1).trimmed();
    }
    return std::nullopt;
}

QVariantMap toVariant(const AlertNotification::Labels &labels)
{
    QVariantMap m;
    for (auto it = labels.begin(); it != labels.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

} // namespace

AlertsController::AlertsController(Context &ctx, JobService &jobs)
    : m_ctx(ctx), m_jobs(jobs)
{
}

// Parameters: the body, a notification of Alertmanager's webhook (AlertNotification::parse);
// listName, a number list of the settings (Config.HttpNumberLists), or else query numbers (each value one number).
// Result: firing, a new job (created): id, reference, created (true); firing again while
// the group's job is open: id, created (false); resolved: stopped (the IDs of the jobs it ended).
// NotFound for a list name the settings do not have; BadRequest without numbers.
ApiResult AlertsController::receive(const HttpRequest &request, const QString &listName)
{
    const AlertNotification n = AlertNotification::parse(request.body);
    if (!n.firing())
        return resolved(n);
    QString numbers;
    if (!listName.isEmpty()) {
        const std::optional<QString> named = namedNumbers(m_ctx.Config, listName);
        if (!named)
            throw ApiError(ApiErrorKind::NotFound, QStringLiteral("no number list named '%1' in the settings").arg(listName));
        numbers = *named;
    } else {
        // Each value is one number as it stands; the parameter may be repeated.
        QStringList values;
        for (const QString &value : request.query.allQueryItemValues(QStringLiteral("numbers"), QUrl::FullyDecoded))
            if (!value.trimmed().isEmpty())
                values << value.trimmed();
        numbers = values.isEmpty() ? QString() : CommaText(values);
    }
    if (fromCommaText(numbers).isEmpty())
        throw ApiError(ApiErrorKind::BadRequest,
                       QStringLiteral("no numbers to call: add ?numbers=... or name a number list of the settings"));
    return firing(n, numbers);
}

namespace {

QList<AlertLink::Alert> linkAlerts(const QList<AlertNotification::Alert> &alerts)
{
    QList<AlertLink::Alert> out;
    for (const AlertNotification::Alert &a : alerts)
        out.append({toVariant(a.labels), a.startsAt});
    return out;
}

// The firing alerts of `n`, those no callee has acknowledged (by `link`) first.
QList<AlertNotification::Alert> unacknowledgedFirst(const AlertNotification &n, const AlertLink &link)
{
    QList<AlertNotification::Alert> fresh, known;
    for (const AlertNotification::Alert &a : n.firingAlerts())
        (link.acknowledged.contains(AlertLink::Alert{toVariant(a.labels), a.startsAt}) ? known : fresh).append(a);
    return fresh + known;
}

} // namespace

TJobItem *AlertsController::groupJob(const QString &groupKey) const
{
    // The outbox last: a job there is newer than any sent one.
    TJobItem *found = nullptr;
    for (const TJob *list : {&m_ctx.SentJobs, &m_ctx.OutboxJobs})
        for (TJobItem *job : *list)
            if (AlertLink::groupKeyOf(*job) == groupKey && !AlertLink::of(*job)->closed)
                found = job;
    return found;
}

ApiResult AlertsController::firing(const AlertNotification &n, const QString &numbers)
{
    AlertLink link{n.groupKey, n.externalUrl, n.version, toVariant(n.groupLabels), linkAlerts(n.firingAlerts()), {}, false, {}};
    TJobItem *previous = groupJob(n.groupKey);
    if (previous) {
        const AlertLink kept = *AlertLink::of(*previous);
        link.acknowledged = kept.acknowledged;
        link.silences = kept.silences;
        const auto answer = [&](bool acknowledged) -> ApiResult {
            link.writeTo(*previous);
            m_ctx.JobsChanged();
            return {{{QStringLiteral("id"), previous->ID()},
                     {QStringLiteral("reference"), previous->Reference},
                     {QStringLiteral("created"), false},
                     {QStringLiteral("acknowledged"), acknowledged}}};
        };
        if (JobService::isOpen(*previous)) {
            // Alertmanager repeats a group's notification while it fires, with
            // the alerts firing now: the group's job goes on, saying those.
            const QString message = AlertNotification::speech(unacknowledgedFirst(n, link));
            if (message != previous->SpeechText()) {
                m_jobs.setMessage(*previous, message);
                m_ctx.WriteLog(previous, AlertsController::tr(TextAlertsChanged).arg(link.firing.size()));
            }
            return answer(false);
        }
        if (previous->ExitCode == jeReceiver) {
            // Acknowledged: the same alerts call nobody again; one that joined pages again.
            if (link.unacknowledged().isEmpty()) {
                qCInfo(lcHttp).noquote() << "alert group" << n.groupKey << "repeated; acknowledged in job"
                                         << previous->ID() << "- nobody is called";
                return answer(true);
            }
        }
        // Acknowledged with new alerts, timed out or stopped: a new page, the
        // acknowledgements of the alerts still firing going with it.
        QList<AlertLink::Alert> stillAcknowledged;
        for (const AlertLink::Alert &a : std::as_const(link.acknowledged))
            if (link.firing.contains(a))
                stillAcknowledged.append(a);
        link.acknowledged = stillAcknowledged;
        // The silences stay with the job that made them, which looks after them.
        link.silences.clear();
    }
    requireRoomForJob(m_ctx, m_jobs);
    JobItemParams p = m_jobs.creationDefaults(Now());
    p.Comment = n.comment();
    // Called again after the alerts' own interval while nobody acknowledges it, not the jobs' hour.
    p.CallInterval = uint32_t(qMax(1, m_ctx.Config.HttpAlertRetryMinutes));
    p.NumberList = numbers;
    // The speech is this receiver's own text: cut short rather than refused, so that the page is still made.
    const qsizetype maxSpeech = qMax(1, m_ctx.Config.HttpMaxMessageLength);
    const QString speech = AlertNotification::speech(unacknowledgedFirst(n, link));
    p.SpeechMessage = speech.size() <= maxSpeech ? speech : speech.left(maxSpeech - 1) + QChar(0x2026);
    p.Status = jsStart;
    // The settings' own time-out and interval, brought within the bounds: only the numbers can make a page refused.
    p.OffHookTimeout = qBound(1u, p.OffHookTimeout, uint32_t(qMax(1, m_ctx.Config.HttpMaxAnswerTimeout)));
    p.CallInterval = qMax(1u, p.CallInterval);
    m_jobs.checkClientBounds(p, Now());
    TJobItem *job = m_jobs.addJob(p, httpOrigin(), link);
    if (previous) {
        // The group's page is the new job's from now on.
        AlertLink closed = *AlertLink::of(*previous);
        closed.closed = true;
        closed.writeTo(*previous);
        m_ctx.WriteLog(previous, AlertsController::tr(TextPagedAgain).arg(job->ID()));
        m_ctx.JobsChanged();
    }
    qCInfo(lcHttp).noquote() << "alert group" << quotedText(n.groupKey) << "became job" << job->ID();
    return {{{QStringLiteral("id"), job->ID()}, {QStringLiteral("reference"), job->Reference}, {QStringLiteral("created"), true}},
            true};
}

ApiResult AlertsController::resolved(const AlertNotification &n)
{
    QJsonArray stopped;
    for (const TJob *list : {&m_ctx.OutboxJobs, &m_ctx.SentJobs}) {
        for (TJobItem *job : *list) {
            if (AlertLink::groupKeyOf(*job) != n.groupKey)
                continue;
            AlertLink link = *AlertLink::of(*job);
            if (link.closed)
                continue;
            link.closed = true;
            link.firing.clear();
            link.writeTo(*job);
            // Ended by the caller's side, acknowledged or not: the alert needs no answer any more.
            m_jobs.closeJob(*job, jeCaller, AlertsController::tr(TextAlertResolved));
            stopped.append(job->ID());
        }
    }
    if (!stopped.isEmpty())
        qCInfo(lcHttp).noquote() << "alert group" << quotedText(n.groupKey) << "resolved; jobs stopped:"
                                 << QString::fromUtf8(QJsonDocument(stopped).toJson(QJsonDocument::Compact));
    return {{{QStringLiteral("stopped"), stopped}}};
}
