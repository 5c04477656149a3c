#pragma once

#include "alertlink.h"
#include "job.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>

class Context;
class QNetworkReply;

/**
 * Acknowledgement back to the source of an alert. When the callee stops an
 * alert group's job (9 #), the group is acknowledged (AlertLink), and with
 * Config.HttpSilence on, its alerts are silenced in Alertmanager:
 *
 *  - only at the API base URLs of the settings (Config.HttpAlertmanagerUrls):
 *    the notification's externalURL picks one of them, tried first, the
 *    others of the list after it as the nodes of one cluster; an externalURL
 *    naming none of them gets no silence. Grafana's notifications (payload
 *    version 1) get none either: its silences are made elsewhere;
 *  - exactly as wide as what was acknowledged: one silence of the group's
 *    labels when the group has any, otherwise one per acknowledged alert with
 *    its full label set;
 *  - exactly as long as the problem: every Config.HttpSilencePollSeconds the
 *    Alertmanager that made a silence is asked for the alerts it matches
 *    (GET /api/v2/alerts), and once none fires the silence is expired
 *    (DELETE /api/v2/silence/{id}), so that the next occurrence pages as the
 *    first did. Config.HttpSilenceMinutes is its longest life.
 *
 * Requests carry the settings' credentials (basic with a user, otherwise
 * bearer), check https against the system's CAs and the settings' CA file,
 * and follow no redirect. A silence counts as made only with the ID in the
 * answer. Every outcome goes into the job's log; a failure names its status
 * and a short reason, never the answer's body. Nothing here holds up a call.
 */
class AlertSilencer : public QObject
{
    Q_OBJECT
public:
    explicit AlertSilencer(Context &ctx, QObject *parent = nullptr);

    /** A job's call sequence has ended with `code`; `number` is the number that was called last. */
    void jobFinished(TJobItem *job, TJobExitCode code, const QString &number);

    /**
     * Creates the silences for `acknowledged`, the alerts of `job` that `number`
     * has just acknowledged (those acknowledged before have theirs).
     */
    void silence(TJobItem *job, const QString &number, const QList<AlertLink::Alert> &acknowledged);

    /** For tests: the poll's period in milliseconds instead of Config.HttpSilencePollSeconds (0: the setting). */
    void setPollInterval(int milliseconds);
    /** Looks at every active silence once now (what each poll does). */
    void poll();

signals:
    /** A silence request has ended (in the job's log by now); for tests. */
    void finished(bool created);
    /** A silence has been expired because its alerts are resolved; for tests. */
    void expired(const QString &id);

private:
    /** The configured base URLs for `source`, the one it names first; empty when it names none. */
    QList<QUrl> targets(const QString &source) const;
    QNetworkReply *send(const QByteArray &method, const QUrl &base, const QString &path, const QString &query,
                        const QByteArray &body = {});
    void post(const TJobItemRef &job, const QList<QUrl> &bases, int index, const QVariantMap &labels, const QString &number);
    void check(TJobItem *job, const AlertLink::Silence &silence);
    void expire(const TJobItemRef &job, const AlertLink::Silence &silence);
    void markInactive(const TJobItemRef &job, const QString &id);
    void report(const TJobItemRef &job, const QString &text, bool created);
    void restartPoll();

    Context &m_ctx;
    QNetworkAccessManager m_network;
    QTimer m_poll;
    int m_pollOverride = 0;
    QSet<QString> m_busy;         ///< silences with a request under way
    QSet<QString> m_expireFailed; ///< silences whose failed expiry is in their job's log already
};
