#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

/**
 * One notification of an alert group as Prometheus Alertmanager's webhook
 * sends it (payload version 4; Grafana's webhook contact point sends the same
 * shape as version 1).
 */
struct AlertNotification
{
    using Labels = QMap<QString, QString>;
    struct Alert
    {
        QString status; ///< "firing" or "resolved"
        Labels labels;
        Labels annotations;
        QString startsAt;

        bool isFiring() const { return status != QLatin1String("resolved"); }
    };

    QString version;
    QString status;      ///< "firing" or "resolved": the group's status
    QString groupKey;    ///< names the group for its whole life in the sending Alertmanager
    QString externalUrl; ///< where the sending Alertmanager is reached
    QString receiver;
    Labels groupLabels;
    Labels commonLabels;
    QList<Alert> alerts;

    bool firing() const { return status == QLatin1String("firing"); }

    /**
     * Reads a notification; raises QuorlinError with the reason when `json`
     * is not one (not JSON, another payload version, a field of the wrong type,
     * no group key, a firing group without alerts).
     */
    static AlertNotification parse(const QByteArray &json);

    /** The job's comment: the group's labels, "name=value, ..." (the common labels when it has none). */
    QString comment() const;
    /** The alerts of the notification that fire, in its order. */
    QList<Alert> firingAlerts() const;
    /**
     * What the callee hears of `alerts`: each firing one's summary and
     * description annotations (its alert name when it has neither), one line
     * each, in the order given, the same text once; a long group is cut short
     * with the number of the others.
     */
    static QString speech(const QList<Alert> &alerts);
    /** The speech of this notification's firing alerts. */
    QString speech() const { return speech(alerts); }
};
