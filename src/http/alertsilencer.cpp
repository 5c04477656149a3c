/*
 * Turns a callee's acknowledgement into silences at Alertmanager and ends them once nothing they
 * cover fires. One path starts at jobFinished, which marks the alerts in the job's AlertLink, and
 * runs through silence and post; a created silence is recorded in that link. The other is driven
 * by the timer: poll walks the recorded silences, check asks for their alerts, and expire deletes
 * a silence that matches none. Requests are asynchronous, so handlers hold a TJobItemRef, test it,
 * and read the link afresh before writing it back. m_busy keeps a silence from being looked at
 * twice at once, from check until its last reply.
 */
#include "alertsilencer.h"

#include "context.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

namespace {

// Log lines of the job and the silence's own comment.
const char *const TextSilenceCreated = QT_TRANSLATE_NOOP("AlertSilencer", "アラートのサイレンスを作成しました (ID %1、%2分間)");
// Only marked for translation here; AlertSilencer::tr translates at the place of use. The %1 takes
// either one of the reasons below or the text of failureOf.
const char *const TextSilenceFailed = QT_TRANSLATE_NOOP("AlertSilencer", "アラートのサイレンスを作成できませんでした: %1");
const char *const NoLabels = QT_TRANSLATE_NOOP("AlertSilencer", "アラートのグループに照合するラベルがありません");
const char *const SilenceComment = QT_TRANSLATE_NOOP("AlertSilencer", "連絡相手'%1'が電話で確認しました");
const char *const NotConfigured = QT_TRANSLATE_NOOP("AlertSilencer", "送信元 '%1' は設定のAlertmanagerのどれでもありません");
const char *const FromGrafana = QT_TRANSLATE_NOOP("AlertSilencer", "Grafanaからのアラートです (サイレンスはGrafanaで作成してください)");
const char *const NoSilenceId = QT_TRANSLATE_NOOP("AlertSilencer", "応答にサイレンスのIDがありません");
const char *const NoRedirect = QT_TRANSLATE_NOOP("AlertSilencer", "HTTP %1 の転送には従いません");
const char *const TextSilenceExpired = QT_TRANSLATE_NOOP("AlertSilencer", "アラートが解決されたため、サイレンス (ID %1) を終了しました");
const char *const TextExpireFailed = QT_TRANSLATE_NOOP("AlertSilencer", "サイレンス (ID %1) を終了できませんでした: %2");


// Limits the time without any bytes moving, not the whole length of a request.
constexpr int RequestTimeoutMs = 15000;

// The text has a fixed width and is in UTC, so two of these strings compare in time order; poll
// relies on that when it compares endsAt with now.
QString isoUtc(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

// A URL as compared with another: scheme and host in lower case, the port
// given, the path without its trailing slashes.
QString comparable(const QUrl &url)
{
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    const QString scheme = url.scheme().toLower();
    // A port left out counts as the scheme's own, so an https URL without one equals the same URL
    // with :443. User info and query take no part in the comparison.
    return QStringLiteral("%1://%2:%3%4")
        .arg(scheme, url.host().toLower())
        .arg(url.port(scheme == u"https" ? 443 : 80))
        .arg(path);
}

// Why a reply failed, without its body: the status and its reason phrase, or the network's reason.
QString failureOf(QNetworkReply *reply)
{
    // Without an HTTP answer the attribute is empty and toInt gives 0, which leads to the
    // network's reason at the end.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400)
        return AlertSilencer::tr(NoRedirect).arg(status);
    // For example "HTTP 503 Service Unavailable"; when the answer has no reason phrase, trimmed()
    // drops the space left over and "HTTP 503" remains.
    if (status)
        return QStringLiteral("HTTP %1 %2")
            .arg(status)
            .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().left(80))
            .trimmed();
    return reply->errorString().left(200);
}

// A matcher of Alertmanager's filter syntax: name="value", the value escaped.
QString filterOf(const QString &name, const QString &value)
{
    QString v = value;
    // The backslash goes first: replaced later, it would double the backslashes that the other two
    // replacements put in. The value a"b becomes a\"b.
    v.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\"")).replace(u'\n', QStringLiteral("\\n"));
    return name + QStringLiteral("=\"") + v + u'"';
}

} // namespace

AlertSilencer::AlertSilencer(Context &ctx, QObject *parent)
    : QObject(parent), m_ctx(ctx)
{
    // Redirects are answers like any other: a silence goes nowhere the settings do not name.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Fires once and is armed again after each poll, so a changed HttpSilencePollSeconds counts
    // from the next round on.
    m_poll.setSingleShot(true);
    connect(&m_poll, &QTimer::timeout, this, [this] {
        poll();
        restartPoll();
    });
    restartPoll();
}

void AlertSilencer::setPollInterval(int milliseconds)
{
    m_pollOverride = milliseconds;
    restartPoll();
}

void AlertSilencer::restartPoll()
{
    // Starting a running timer begins its period anew. A setting of 0 polls each second (1 * 1000
    // ms); an override of 50 polls every 50 ms.
    m_poll.start(m_pollOverride > 0 ? m_pollOverride : qMax(1, m_ctx.Config.HttpSilencePollSeconds) * 1000);
}

void AlertSilencer::jobFinished(TJobItem *job, TJobExitCode code, const QString &number)
{
    // Only an acknowledgement by the callee goes further; a job that ended any other way keeps its
    // link as it is.
    if (!job || code != jeReceiver)
        return;
    std::optional<AlertLink> link = AlertLink::of(*job);
    if (!link)
        return;
    // Kept whether or not silences are made: the group's repeats call nobody.
    const QList<AlertLink::Alert> fresh = link->unacknowledged();
    // Must come after unacknowledged() above, which is read for the alerts that are new in this
    // call. The link is written back before silence(), which reads it from the job again.
    link->acknowledge();
    link->writeTo(*job);
    m_ctx.JobsChanged();
    if (m_ctx.Config.HttpSilence)
        silence(job, number, fresh);
}

// Each attempt to create a silence ends here, whether it succeeds, is refused before a request, or
// fails, and finished is emitted once for it. Expiry does its own logging and does not come
// through here.
void AlertSilencer::report(const TJobItemRef &job, const QString &text, bool created)
{
    // The job may be gone by now (deleted by the operator, a job file read again).
    if (job)
        m_ctx.WriteLog(job.get(), text);
    else
        qCInfo(lcHttp).noquote() << text;
    if (!created)
        qCWarning(lcHttp).noquote() << "alert job" << (job ? job->ID() : -1) << ":" << text;
    emit finished(created);
}

QList<QUrl> AlertSilencer::targets(const QString &source) const
{
    QList<QUrl> configured;
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    for (const QString &text : m_ctx.Config.HttpAlertmanagerUrls.split(separators, Qt::SkipEmptyParts)) {
        // Strict parsing makes a malformed entry invalid; such entries, other schemes and entries
        // without a host are passed over, and the rest of the list still counts.
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty())
            configured.append(url);
    }
    const QUrl named(source);
    for (qsizetype i = 0; i < configured.size(); ++i) {
        if (comparable(configured.at(i)) == comparable(named)) {
            // The others keep their order: with A, B, C configured and B named, the result is B,
            // A, C. Returning at once also ends the loop over the list just changed.
            configured.move(i, 0);
            return configured;
        }
    }
    return {};
}

// Builds and starts one request. The caller owns the reply's end: it connects to finished and
// calls deleteLater there.
QNetworkReply *AlertSilencer::send(const QByteArray &method, const QUrl &base, const QString &path,
                                   const QString &query, const QByteArray &body)
{
    QUrl url = base;
    QString p = url.path();
    while (p.endsWith(u'/'))
        p.chop(1);
    // Keeps a path prefix of the base URL: /am/ and /api/v2/silences give /am/api/v2/silences,
    // without a double slash.
    url.setPath(p + path);
    // Strict mode takes the query as already percent-encoded, so the caller has to encode the
    // values, as check does.
    url.setQuery(query, QUrl::StrictMode);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(RequestTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const TJobProp &c = m_ctx.Config;
    // A user selects basic authentication even with an empty secret; a secret alone goes out as a
    // bearer token; with neither, no header is sent.
    if (!c.HttpAlertmanagerUser.isEmpty())
        request.setRawHeader("Authorization",
                             "Basic " + (c.HttpAlertmanagerUser + u':' + c.HttpAlertmanagerSecret).toUtf8().toBase64());
    else if (!c.HttpAlertmanagerSecret.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + c.HttpAlertmanagerSecret.toUtf8());
    if (url.scheme() == u"https" && !c.HttpAlertmanagerCaFile.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        const QList<QSslCertificate> cas = QSslCertificate::fromPath(c.HttpAlertmanagerCaFile, QSsl::Pem);
        if (cas.isEmpty())
            qCWarning(lcHttp).noquote() << "no CA certificate can be read from" << c.HttpAlertmanagerCaFile;
        // Added to the default CAs, not put in their place: if the file yields none, the request
        // still goes out and is checked against the defaults.
        ssl.addCaCertificates(cas);
        request.setSslConfiguration(ssl);
    }
    return m_network.sendCustomRequest(request, method, body);
}

void AlertSilencer::silence(TJobItem *job, const QString &number, const QList<AlertLink::Alert> &acknowledged)
{
    const TJobItemRef ref(job);
    const AlertLink link = AlertLink::of(*job).value_or(AlertLink());
    if (link.version == u"1") {
        report(ref, AlertSilencer::tr(TextSilenceFailed).arg(AlertSilencer::tr(FromGrafana)), false);
        return;
    }
    const QList<QUrl> bases = targets(link.source);
    if (bases.isEmpty()) {
        report(ref, AlertSilencer::tr(TextSilenceFailed).arg(AlertSilencer::tr(NotConfigured).arg(link.source)), false);
        return;
    }
    // The group's labels pick out what was acknowledged; without them each
    // acknowledged alert is silenced by all of its own labels, never by what
    // they share (that would silence every alert of a team).
    QList<QVariantMap> labelSets;
    // Three acknowledged alerts in a group with labels give one silence. Without group labels they
    // give one for each different label set, so two alerts with equal labels share one; an alert
    // without labels is left out, as it would give no matchers.
    if (!link.labels.isEmpty()) {
        labelSets.append(link.labels);
    } else {
        for (const AlertLink::Alert &a : acknowledged)
            if (!a.labels.isEmpty() && !labelSets.contains(a.labels))
                labelSets.append(a.labels);
    }
    if (labelSets.isEmpty()) {
        report(ref, AlertSilencer::tr(TextSilenceFailed).arg(AlertSilencer::tr(NoLabels)), false);
        return;
    }
    // Each label set goes through the nodes on its own, starting at the first, and reports its own
    // outcome.
    for (const QVariantMap &labels : std::as_const(labelSets))
        post(ref, bases, 0, labels, number);
}

// Tries the node at index and calls itself with the next index when that node gives no answer. The
// body is built anew each time, so the silence's times count from the attempt that reaches a node.
void AlertSilencer::post(const TJobItemRef &job, const QList<QUrl> &bases, int index, const QVariantMap &labels,
                         const QString &number)
{
    QJsonArray matchers;
    for (auto it = labels.begin(); it != labels.end(); ++it)
        matchers.append(QJsonObject{{QStringLiteral("name"), it.key()},
                                    {QStringLiteral("value"), it.value().toString()},
                                    {QStringLiteral("isRegex"), false},
                                    {QStringLiteral("isEqual"), true}});
    const int minutes = qMax(1, m_ctx.Config.HttpSilenceMinutes);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The silence lasts at least one minute; 120 minutes become 7200 seconds. The widening to
    // qint64 keeps a large setting from overflowing the product.
    const QString endsAt = isoUtc(now.addSecs(qint64(minutes) * 60));
    const QJsonObject body{{QStringLiteral("matchers"), matchers},
                           {QStringLiteral("startsAt"), isoUtc(now)},
                           {QStringLiteral("endsAt"), endsAt},
                           {QStringLiteral("createdBy"), QStringLiteral("quorlin")},
                           {QStringLiteral("comment"), AlertSilencer::tr(SilenceComment).arg(number)}};
    const QUrl base = bases.at(index);
    QNetworkReply *reply = send("POST", base, QStringLiteral("/api/v2/silences"), QString(),
                                QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Captures copies, because the parameters are references that may no longer exist when the
    // reply arrives.
    connect(reply, &QNetworkReply::finished, this, [=, this] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Only a missing HTTP status moves on; an answer such as 500 is final. With three bases,
        // indexes 0 and 1 can pass the silence on, and index 2 reports the failure.
        if (status == 0 && index + 1 < bases.size()) {
            // This node does not answer: the next of the cluster takes the silence.
            qCInfo(lcHttp).noquote() << "Alertmanager" << base.toString() << "does not answer:" << failureOf(reply);
            post(job, bases, index + 1, labels, number);
            return;
        }
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            report(job, AlertSilencer::tr(TextSilenceFailed).arg(failureOf(reply)), false);
            return;
        }
        // At most 65536 bytes are read; a body that is not a JSON object gives an empty ID and
        // ends in the branch below.
        const QString id = QJsonDocument::fromJson(reply->read(64 * 1024)).object().value(QStringLiteral("silenceID")).toString();
        if (id.isEmpty()) {
            report(job, AlertSilencer::tr(TextSilenceFailed).arg(AlertSilencer::tr(NoSilenceId)), false);
            return;
        }
        // The link is read again because replies for other label sets may have added their
        // silences meanwhile. The base is stored with the ID so that later requests go to the node
        // that made it. If the job is gone nothing is recorded, and the silence runs until its
        // endsAt.
        if (job) {
            AlertLink link = AlertLink::of(*job.get()).value_or(AlertLink());
            link.silences.append({id.left(200), base.toString(), endsAt, labels, true});
            link.writeTo(*job.get());
            m_ctx.JobsChanged();
        }
        report(job, AlertSilencer::tr(TextSilenceCreated).arg(id.left(200)).arg(minutes), true);
    });
}

// Closed links are included on purpose of their silences: a job whose group was resolved or moved
// to a newer job still has its own to look after.
void AlertSilencer::poll()
{
    const QString now = isoUtc(QDateTime::currentDateTimeUtc());
    for (const TJob *list : {&m_ctx.OutboxJobs, &m_ctx.SentJobs}) {
        for (TJobItem *job : *list) {
            if (AlertLink::groupKeyOf(*job).isEmpty())
                continue;
            // A copy, so markInactive can rewrite the job's link while this loop runs over the
            // silences.
            const AlertLink link = *AlertLink::of(*job);
            for (const AlertLink::Silence &s : link.silences) {
                // A request may outlast the poll's period, for instance one of 10 seconds against
                // a time-out of 15; the silence is then skipped until its reply is in.
                if (!s.active || m_busy.contains(s.id))
                    continue;
                if (s.endsAt <= now) // ended by itself in Alertmanager
                    markInactive(TJobItemRef(job), s.id);
                else
                    check(job, s);
            }
        }
    }
}

void AlertSilencer::check(TJobItem *job, const AlertLink::Silence &silence)
{
    QStringList query;
    // One filter per label, and an alert has to match all of them, as with the silence's matchers.
    // The label alertname with the value DiskFull becomes filter=alertname%3D%22DiskFull%22.
    for (auto it = silence.labels.begin(); it != silence.labels.end(); ++it)
        query << QStringLiteral("filter=")
                     + QString::fromLatin1(QUrl::toPercentEncoding(filterOf(it.key(), it.value().toString())));
    // Silenced and inhibited alerts fire too: the question is whether any still does.
    query << QStringLiteral("active=true&silenced=true&inhibited=true&unprocessed=true");
    m_busy.insert(silence.id);
    const TJobItemRef ref(job);
    QNetworkReply *reply = send("GET", QUrl(silence.base), QStringLiteral("/api/v2/alerts"), query.join(u'&'));
    connect(reply, &QNetworkReply::finished, this, [=, this] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            m_busy.remove(silence.id);
            qCWarning(lcHttp).noquote() << "the alerts of silence" << silence.id << "cannot be looked at in"
                                        << silence.base << ":" << failureOf(reply) << "; asked again at the next poll";
            return;
        }
        // An answer over 4 MiB is cut off, no longer parses as an array, and so counts as still
        // firing.
        const QJsonDocument answer = QJsonDocument::fromJson(reply->read(4 * 1024 * 1024));
        if (!answer.isArray() || !answer.array().isEmpty()) {
            m_busy.remove(silence.id);
            return; // still firing (or not an answer that says otherwise)
        }
        // The ID stays in m_busy here; expire removes it when the deletion has been answered.
        expire(ref, silence);
    });
}

void AlertSilencer::expire(const TJobItemRef &job, const AlertLink::Silence &silence)
{
    QNetworkReply *reply = send("DELETE", QUrl(silence.base),
                                QStringLiteral("/api/v2/silence/") + QString::fromLatin1(QUrl::toPercentEncoding(silence.id)),
                                QString());
    connect(reply, &QNetworkReply::finished, this, [=, this] {
        reply->deleteLater();
        m_busy.remove(silence.id);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Apart from a 404, a failure leaves the silence active, so the next poll begins again
        // with check and deletes only if there is still no matching alert.
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            const QString text = AlertSilencer::tr(TextExpireFailed).arg(silence.id, failureOf(reply));
            qCWarning(lcHttp).noquote() << text;
            // Tried again at each poll: the job's log says it once.
            if (job && !m_expireFailed.contains(silence.id))
                m_ctx.WriteLog(job.get(), text);
            m_expireFailed.insert(silence.id);
            // Gone already: nothing left to expire.
            if (status == 404)
                markInactive(job, silence.id);
            return;
        }
        markInactive(job, silence.id);
        if (job)
            m_ctx.WriteLog(job.get(), AlertSilencer::tr(TextSilenceExpired).arg(silence.id));
        qCInfo(lcHttp).noquote() << "silence" << silence.id << "expired: its alerts are resolved";
        emit expired(silence.id);
    });
}

// The entry stays in the link with active off, which makes poll pass over it. The link is read at
// this moment, so silences added since the request began are kept.
void AlertSilencer::markInactive(const TJobItemRef &job, const QString &id)
{
    if (!job)
        return;
    AlertLink link = AlertLink::of(*job.get()).value_or(AlertLink());
    for (AlertLink::Silence &s : link.silences)
        if (s.id == id)
            s.active = false;
    link.writeTo(*job.get());
    m_ctx.JobsChanged();
}
