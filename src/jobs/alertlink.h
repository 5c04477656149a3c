#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

class TJobItem;

/**
 * The alert group a job was created for, kept in the job's Extra so that it
 * lasts across saves and restarts: the alert group's key (a repeated or
 * resolved notification of the group finds its job by it), the address of the
 * source that sent it (which of the configured Alertmanagers a silence goes
 * to), the group's labels, the alerts firing now and those a callee has
 * acknowledged. The keys under which they are kept are written here only: a
 * job whose keys were misspelt would never be found again.
 */
struct AlertLink
{
    /** One alert of the group: its full label set and when it began to fire. */
    struct Alert
    {
        QVariantMap labels; ///< label name → value
        QString startsAt;   ///< as the source sent it; another start is another occurrence

        friend bool operator==(const Alert &a, const Alert &b)
        {
            return a.labels == b.labels && a.startsAt == b.startsAt;
        }
    };

    /** A silence made in the source for an acknowledgement. */
    struct Silence
    {
        QString id;         ///< as the Alertmanager answered
        QString base;       ///< the API base URL that made it (one of the settings')
        QString endsAt;     ///< ISO 8601, UTC: the longest it lasts
        QVariantMap labels; ///< what it matches, each label equal
        bool active = true; ///< false once expired, by the program or by its end
    };

    QString groupKey;
    QString source;     ///< the source's external address, as it sent it
    QString version;    ///< the payload's version: "4" Alertmanager, "1" Grafana
    QVariantMap labels; ///< the group's labels (empty for a group of all alerts)
    QList<Alert> firing;       ///< the alerts of the last notification that fire
    QList<Alert> acknowledged; ///< the alerts a callee has acknowledged (9 #)
    bool closed = false;       ///< the group was resolved, or another job took it over
    QList<Silence> silences;   ///< the silences made for its acknowledgements

    /** The link kept with `job`, or none when the job was not created for an alert. */
    static std::optional<AlertLink> of(const TJobItem &job);
    /** The group key kept with `job`; empty when it was not created for an alert. */
    static QString groupKeyOf(const TJobItem &job);
    /** Keeps this link with `job`, replacing any it had. */
    void writeTo(TJobItem &job) const;

    /** The firing alerts that no callee has acknowledged. */
    QList<Alert> unacknowledged() const;
    /** A callee has acknowledged what fires now. */
    void acknowledge();
};
