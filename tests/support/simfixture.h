#pragma once
// Shared pieces of the call-flow tests: WAV fixtures, a call rig on the
// simulated line and log lines without their time stamps.

#include "callengine.h"
#include "context.h"
#include "simline.h"
#include "simspeech.h"
#include "simwav.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Simulated seconds last this many real seconds in the tests.
constexpr double TestTimeScale = 0.15;

/** Writes a silent WAV fixture of `seconds`. */
inline bool writeWav(const QString &path, double seconds)
{
    return writeSilentWav(path, seconds);
}

/** The message part of job log lines written while the fixed clock showed one of `moments`. */
inline QStringList logMessages(const AnsiStringList &log, const QList<TDateTime> &moments)
{
    QStringList messages;
    for (const QString &line : log.toStringList()) {
        QString message = u"<no time stamp> "_qs + line;
        for (TDateTime moment : moments) {
            const QString prefix = DateTimeText(moment) + u' ';
            if (line.startsWith(prefix)) {
                message = line.mid(prefix.size());
                break;
            }
        }
        messages.append(message);
    }
    return messages;
}
inline QStringList logMessages(const AnsiStringList &log, TDateTime fixedNow)
{
    return logMessages(log, QList<TDateTime>{fixedNow});
}

/** The key line of the job log for `key`. */
inline QString keyLine(QChar key)
{
    if (key == u'*')
        return QStringLiteral("Press '*'が押されました");
    return u'\'' + QString(key) + QStringLiteral("'が押されました");
}

/** A context with a simulated line, a simulated speech engine and a call engine, all on the test time scale. */
struct CallRig
{
    QTemporaryDir dir;
    Context ctx;
    SimLine line;
    SimSpeech speech;
    CallEngine engine;

    CallRig() : line(dir.filePath(QString::fromLatin1(CallHistory::FileName))), engine(ctx, line, speech)
    {
        ctx.DataDir = dir.path();
        line.setTimeScale(TestTimeScale);
        line.setRetryWait(1.0);
        speech.setTimeScale(TestTimeScale);
        engine.setTimeScale(TestTimeScale);
    }

    QString file(const QString &name) const { return dir.filePath(name); }

    /** A started job in OutboxJobs calling `numbers`, with its copy queued; returns the copy. */
    TJobItem *queueJob(const QStringList &numbers, int offHookTimeOut = 30)
    {
        TJobItem *job = ctx.OutboxJobs.NewItem();
        job->NumberList = numbers;
        job->OffHookTimeOut = offHookTimeOut;
        job->Status = jsStart;
        ctx.SendQueue.Enqueue(job);
        return ctx.SendQueue.Items(ctx.SendQueue.Count() - 1);
    }
};
