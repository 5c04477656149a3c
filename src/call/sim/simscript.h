#pragma once

#include <QChar>
#include <QList>
#include <QString>

/** One key that the simulated callee presses, `at` seconds after answering. */
struct SimKey
{
    QChar key;
    double at = 0;
    bool operator==(const SimKey &) const = default;
};

/**
 * What a simulated callee does, read from the number dialled. A number that
 * starts with "sim:" carries a script (see docs/simulated-line.md); any other
 * non-empty number is a callee that answers after one second and presses nothing.
 */
struct SimScript
{
    static constexpr const char *Prefix = "sim:";

    enum class Outcome { Answer, Busy, Refuse, NoAnswer };
    Outcome outcome = Outcome::Answer;
    /** Seconds from the dial to the answer. */
    double answerAfter = 1.0;
    /** Attempts that find the line busy before the outcome applies; -1: every attempt. */
    int busyAttempts = 0;
    /** Seconds an unanswered attempt rings before the network gives it up. */
    double ringSeconds = 30.0;
    /** Keys in the order they are pressed (sorted by time). */
    QList<SimKey> keys;
    /** Seconds after the answer at which the callee hangs up; negative: never. */
    double hangupAfter = -1.0;

    /**
     * Reads the script of `number`. Returns false and a readable reason in
     * `error` for a malformed script or an empty number.
     */
    static bool parse(const QString &number, SimScript &script, QString &error);
};
