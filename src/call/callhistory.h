#pragma once

#include "datetime.h"

#include <QString>

/**
 * The call history "Quorlin.his": one line per dial attempt with its start
 * time (ISO 8601 with the offset from UTC, "2026-12-15T09:30:05+09:00", in
 * any locale), the number, the outcome and how long the callee was connected.
 * Shared by the line devices. Lines are appended as UTF-8 text, fields
 * separated by tabs; a write failure is logged and never raised, because the
 * history must not break a call.
 */
class CallHistory
{
public:
    static constexpr const char *FileName = "Quorlin.his";

    /** Outcomes of one attempt, as written to the file. */
    static constexpr const char *Connected = "connected";
    static constexpr const char *Busy = "busy";
    static constexpr const char *NoAnswer = "no answer";
    static constexpr const char *Refused = "refused";
    static constexpr const char *Failed = "failed";
    /** The line itself failed (its PBX unreachable, or refusing this program's account): not the callee's outcome. */
    static constexpr const char *LineFailed = "line failed";

    /** A history that writes nothing (no data folder). */
    CallHistory() = default;
    /** A history in `fileName`; an empty name writes nothing. */
    explicit CallHistory(QString fileName) : m_fileName(std::move(fileName)) {}

    const QString &fileName() const { return m_fileName; }

    /**
     * Appends one attempt: `start` is when it was dialled, `connectedSeconds`
     * how long the callee was connected (0 for an attempt that never connected).
     */
    void append(TDateTime start, const QString &number, const QString &outcome,
                double connectedSeconds) const;

    /** The line that append() writes, without its line break. */
    static QString formatLine(TDateTime start, const QString &number, const QString &outcome,
                              double connectedSeconds);

private:
    QString m_fileName;
};
