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
// listName, a number list of the settings (Config.HttpNumberLists), or else query numbers (a comma text).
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
        numbers = request.query.queryItemValue(QStringLiteral("numbers"), QUrl::FullyDecoded);
    }
    if (fromCommaText(numbers).isEmpty())
        throw ApiError(ApiErrorKind::BadRequest,
                       QStringLiteral("no numbers to call: add ?numbers=... or name a number list of the settings"));
    return firing(n, numbers);
}

ApiResult AlertsController::firing(const AlertNotification &n, const QString &numbers)
{
    // Alertmanager repeats a group's notification while it fires: the group's open job goes on as it is.
    for (TJobItem *job : m_ctx.OutboxJobs)
        if (JobService::isOpen(*job) && AlertLink::groupKeyOf(*job) == n.groupKey)
            return {{{QStringLiteral("id"), job->ID()}, {QStringLiteral("created"), false}}};
    requireRoomForJob(m_ctx, m_jobs);
    JobItemParams p = m_jobs.creationDefaults(Now());
    p.Comment = n.comment();
    p.NumberList = numbers;
    // The speech is this receiver's own text: cut short rather than refused, so that the page is still made.
    const qsizetype maxSpeech = qMax(1, m_ctx.Config.HttpMaxMessageLength);
    const QString speech = n.speech();
    p.SpeechMessage = speech.size() <= maxSpeech ? speech : speech.left(maxSpeech - 1) + QChar(0x2026);
    p.Status = jsStart;
    // The settings' own time-out and interval, brought within the bounds: only the numbers can make a page refused.
    p.OffHookTimeout = qBound(1u, p.OffHookTimeout, uint32_t(qMax(1, m_ctx.Config.HttpMaxAnswerTimeout)));
    p.CallInterval = qMax(1u, p.CallInterval);
    m_jobs.checkClientBounds(p, Now());
    const AlertLink link{n.groupKey, n.externalUrl, toVariant(n.silenceLabels())};
    TJobItem *job = m_jobs.addJob(p, httpOrigin(), link);
    qCInfo(lcHttp).noquote() << "alert group" << quotedText(n.groupKey) << "became job" << job->ID();
    return {{{QStringLiteral("id"), job->ID()}, {QStringLiteral("reference"), job->Reference}, {QStringLiteral("created"), true}},
            true};
}

ApiResult AlertsController::resolved(const AlertNotification &n)
{
    QJsonArray stopped;
    for (TJobItem *job : m_ctx.OutboxJobs) {
        if (job->ExitCode != jeNone || AlertLink::groupKeyOf(*job) != n.groupKey)
            continue;
        // Ended by the caller's side: the alert needs no answer any more.
        m_jobs.finishJob(job->ID(), jeCaller, AlertsController::tr(TextAlertResolved));
        stopped.append(job->ID());
    }
    if (!stopped.isEmpty())
        qCInfo(lcHttp).noquote() << "alert group" << quotedText(n.groupKey) << "resolved; jobs stopped:"
                                 << QString::fromUtf8(QJsonDocument(stopped).toJson(QJsonDocument::Compact));
    return {{{QStringLiteral("stopped"), stopped}}};
}
