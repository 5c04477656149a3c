/*
 * Times how long changes stay unsaved, moving on only when check() is called. Nothing pending
 * clears the failure and the timer, while a call under way clears the timer alone.
 */
#include "savewatch.h"

SaveWatch::SaveWatch(std::function<bool()> pending, std::function<bool()> busy)
    : m_pending(std::move(pending)), m_busy(std::move(busy))
{
}

void SaveWatch::check(const QDateTime &now)
{
    if (!m_lastSaved.isValid())
        m_lastSaved = now;
    if (!m_pending()) {
        m_lastSaved = now;
        m_pendingSince = QDateTime();
        m_failing = false;
        return;
    }
    // A call holds the save back on purpose: the wait counts from its end.
    if (m_busy && m_busy()) {
        m_pendingSince = QDateTime();
        return;
    }
    if (!m_pendingSince.isValid())
        m_pendingSince = now;
    // Changes first seen at 10:00:00 count as failing from 10:00:05; m_failing keeps one episode
    // from being counted twice.
    if (!m_failing && m_pendingSince.secsTo(now) >= OverdueSeconds) {
        m_failing = true;
        ++m_failures;
    }
}

QString SaveWatch::problem() const
{
    if (!m_failing)
        return {};
    return QStringLiteral("the job file has not been saved since %1").arg(m_lastSaved.toLocalTime().toString(Qt::ISODate));
}
