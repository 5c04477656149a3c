#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

/**
 * Tells whether the run's changes reach the disk. The saver writes soon
 * after each change and never during a call; changes still unsaved a few
 * seconds after that, with no call holding them back, mean that saving
 * fails (the saver keeps trying, and this says so until it succeeds).
 */
class SaveWatch
{
public:
    /** Seconds that changes may stay unsaved, with no call under way, before saving counts as failing. */
    static constexpr int OverdueSeconds = 5;

    /** `pending`: changes not on disk yet; `busy`: a call holds saves back. */
    SaveWatch(std::function<bool()> pending, std::function<bool()> busy);

    /** Looks again at the moment `now` (UTC); the run's start counts as saved. */
    void check(const QDateTime &now);

    bool failing() const { return m_failing; }
    /** The last moment the changes were all on disk. */
    QDateTime lastSaved() const { return m_lastSaved; }
    /** Times that saving has fallen behind in this run. */
    int failures() const { return m_failures; }
    /** Empty while saving works. */
    QString problem() const;

private:
    std::function<bool()> m_pending;
    std::function<bool()> m_busy;
    QDateTime m_lastSaved;
    QDateTime m_pendingSince;
    bool m_failing = false;
    int m_failures = 0;
};
