#include "alertsilencer.h"

#include "alertlink.h"
#include "context.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QUrl>

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

namespace {

// Log lines of the job and the silence's own comment.
const char *const TextSilenceCreated = QT_TRANSLATE_NOOP("AlertSilencer", "アラートのサイレンスを作成しました (ID %1、%2分間)");
const char *const TextSilenceFailed = QT_TRANSLATE_NOOP("AlertSilencer", "アラートのサイレンスを作成できませんでした: %1");
const char *const NoSourceAddress = QT_TRANSLATE_NOOP("AlertSilencer", "アラートの送信元に使えるアドレスがありません ('%1')");
const char *const NoLabels = QT_TRANSLATE_NOOP("AlertSilencer", "アラートのグループに照合するラベルがありません");
const char *const SilenceComment = QT_TRANSLATE_NOOP("AlertSilencer", "連絡相手'%1'が電話で確認しました");

QString translated(const char *source)
{
    return QCoreApplication::translate("AlertSilencer", source);
}


constexpr int RequestTimeoutMs = 15000;

QString isoUtc(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

AlertSilencer::AlertSilencer(Context &ctx, QObject *parent)
    : QObject(parent), m_ctx(ctx)
{
}

void AlertSilencer::jobFinished(TJobItem *job, TJobExitCode code, const QString &number)
{
    if (!job || code != jeReceiver)
        return;
    std::optional<AlertLink> link = AlertLink::of(*job);
    if (!link)
        return;
    // Kept whether or not silences are made: the group's repeats call nobody.
    link->acknowledge();
    link->writeTo(*job);
    m_ctx.JobsChanged();
    if (m_ctx.Config.HttpSilence)
        silence(job, number);
}

void AlertSilencer::report(const TJobItemRef &job, const QString &text, bool created)
{
    // The job may be gone by now (deleted by the operator, a job file read again).
    if (job)
        m_ctx.WriteLog(job.get(), text);
    else
        qCInfo(lcHttp).noquote() << text;
    emit finished(created);
}

void AlertSilencer::silence(TJobItem *job, const QString &number)
{
    const TJobItemRef ref(job);
    const AlertLink link = AlertLink::of(*job).value_or(AlertLink());
    const QUrl source(link.source);
    if (!source.isValid() || (source.scheme() != u"http" && source.scheme() != u"https") || source.host().isEmpty()) {
        report(ref, translated(TextSilenceFailed).arg(translated(NoSourceAddress).arg(source.toString())), false);
        return;
    }
    const QVariantMap &labels = link.labels;
    if (labels.isEmpty()) {
        report(ref, translated(TextSilenceFailed).arg(translated(NoLabels)), false);
        return;
    }
    QJsonArray matchers;
    for (auto it = labels.begin(); it != labels.end(); ++it)
        matchers.append(QJsonObject{{QStringLiteral("name"), it.key()},
                                    {QStringLiteral("value"), it.value().toString()},
                                    {QStringLiteral("isRegex"), false},
                                    {QStringLiteral("isEqual"), true}});
    const int minutes = qMax(1, m_ctx.Config.HttpSilenceMinutes);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QJsonObject body{{QStringLiteral("matchers"), matchers},
                           {QStringLiteral("startsAt"), isoUtc(now)},
                           {QStringLiteral("endsAt"), isoUtc(now.addSecs(qint64(minutes) * 60))},
                           {QStringLiteral("createdBy"), QStringLiteral("quorlin")},
                           {QStringLiteral("comment"), translated(SilenceComment).arg(number)}};
    QUrl url = source;
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + QStringLiteral("api/v2/silences"));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(RequestTimeoutMs);
    QNetworkReply *reply = m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, [this, reply, ref, minutes] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray answer = reply->readAll();
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            QString why = reply->errorString();
            if (status)
                why = QStringLiteral("HTTP %1 %2").arg(status).arg(QString::fromUtf8(answer.left(300)).trimmed());
            report(ref, translated(TextSilenceFailed).arg(why), false);
            return;
        }
        const QString id = QJsonDocument::fromJson(answer).object().value(QStringLiteral("silenceID")).toString();
        report(ref, translated(TextSilenceCreated).arg(id).arg(minutes), true);
    });
}
