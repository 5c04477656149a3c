#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

class TJobItem;

/**
 * The alert a job was created for, kept in the job's Extra so that it lasts
 * across saves and restarts: the alert group's key (a repeated or resolved
 * notification of the group finds its job by it), the address of the source
 * that sent it (where the acknowledgement goes back to) and the labels that
 * pick out the group there. The keys under which they are kept are written
 * here only: a job whose keys were misspelt would never be silenced.
 */
struct AlertLink
{
    QString groupKey;
    QString source;     ///< the source's external address, as it sent it
    QVariantMap labels; ///< label name → value, all of which a silence matches

    /** The link kept with `job`, or none when the job was not created for an alert. */
    static std::optional<AlertLink> of(const TJobItem &job);
    /** The group key kept with `job`; empty when it was not created for an alert. */
    static QString groupKeyOf(const TJobItem &job);
    /** Keeps this link with `job`, replacing any it had. */
    void writeTo(TJobItem &job) const;
};
