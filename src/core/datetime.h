#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

/** Days since 1899-12-30 00:00 local time; the fraction is the time of day. */
using TDateTime = double;

constexpr double SecondsPerDay = 86400.0;

/** Local wall-clock date-time as a TDateTime (milliseconds kept). */
TDateTime toTDateTime(const QDateTime &dt);
/** The local QDateTime for a TDateTime, rounded to the millisecond; invalid for NaN, infinities and absurd magnitudes. */
QDateTime fromTDateTime(TDateTime t);

/** "Now", from the program's one clock. */
TDateTime Now();
/** Replaces the clock (tests); an empty function restores the system clock. */
void setClock(std::function<TDateTime()> clock);

/**
 * While it lives, Now() returns the moment at which it was made: a bulk
 * operation (loading thousands of jobs) takes "now" once instead of once per
 * item. Restores the clock that was in place before. It holds for the
 * thread that made it only.
 */
class ClockFreeze
{
public:
    ClockFreeze();
    ~ClockFreeze();
    ClockFreeze(const ClockFreeze &) = delete;
    ClockFreeze &operator=(const ClockFreeze &) = delete;

private:
    std::optional<TDateTime> m_previous;
};

/**
 * Date-time text in the program's language: in Japanese the Japanese short
 * date, a blank and the long time without the time-zone part
 * ("2026/12/15 13:45:44"); in English "2026-12-15 13:45:44". The date alone
 * when the moment is exactly midnight.
 */
QString DateTimeText(TDateTime t);

/**
 * ISO 8601 local time with its offset from UTC ("2026-12-15T13:45:44+09:00"),
 * whatever the language or locale: for files and replies that programs read.
 * Empty for a moment that is no date-time.
 */
QString IsoDateTimeText(TDateTime t);

/** Short time stamp of the summary text, e.g. "5月1日 09:30" (English "05-01 09:30"). */
QString ShortTimeStamp(TDateTime t);
