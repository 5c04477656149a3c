#pragma once

#include "job.h"

#include <QNetworkAccessManager>
#include <QObject>

class Context;

/**
 * Acknowledgement back to the source of an alert: when the callee stops a job
 * that an Alertmanager group created, a silence of that group is created in
 * that Alertmanager (POST {externalURL}/api/v2/silences) for
 * Config.HttpSilenceMinutes, if Config.HttpSilence is on.
 *
 * The request runs in the background and never holds up the call; its outcome,
 * good or bad, is written in the job's log.
 */
class AlertSilencer : public QObject
{
    Q_OBJECT
public:
    explicit AlertSilencer(Context &ctx, QObject *parent = nullptr);

    /** A job's call sequence has ended with `code`; `number` is the number that was called last. */
    void jobFinished(TJobItem *job, TJobExitCode code, const QString &number);

    /** Creates the silence for the alert group of `job`, acknowledged by `number`. */
    void silence(TJobItem *job, const QString &number);

signals:
    /** A silence request has ended (in the job's log by now); for tests. */
    void finished(bool created);

private:
    void report(const TJobItemRef &job, const QString &text, bool created);

    Context &m_ctx;
    QNetworkAccessManager m_network;
};
