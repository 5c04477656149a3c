#pragma once

#include "calloutcome.h"

#include <QObject>
#include <QString>
#include <functional>

class Context;
class LineSelector;

/**
 * The line watching itself. The line is in trouble when the configured
 * device is missing or cannot start, when its registration is refused or
 * lost, or when the last Config.LineFailureLimit calls in a row failed on it
 * (busy and unanswered calls reached a callee and do not count). The start of
 * such an episode is said once on the status line, in the log at warning and
 * by a notice to the operator; its end is said once again, with a second
 * notice.
 */
class LineWatch : public QObject
{
    Q_OBJECT
public:
    LineWatch(Context &ctx, LineSelector &line, QObject *parent = nullptr);

    /** How a notice reaches the operator (a mail to Config.OperatorMailAddress); none: no notice. */
    void setNotify(std::function<void(const QString &text)> notify) { m_notify = std::move(notify); }

    /** Counts a call's outcome towards the failures in a row. */
    void callEnded(CallOutcome outcome);
    /** Looks at the line again; starts or ends an episode. Runs every second in a run. */
    void check();

    /** Why the line cannot page now (trouble, or a registration still pending); empty when it can. */
    QString problem() const;
    /** The trouble of the episode under way; empty outside one. */
    QString trouble() const { return m_trouble; }
    /** Calls in a row that failed on the line. */
    int failuresInRow() const { return m_failuresInRow; }
    /** The configured device's registration state. */
    int registrationState() const;

signals:
    void troubleChanged(const QString &trouble);

private:
    QString currentTrouble() const;

    Context &m_ctx;
    LineSelector &m_line;
    std::function<void(const QString &)> m_notify;
    int m_failuresInRow = 0;
    QString m_trouble;
};
