#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QString>
#include <functional>

/**
 * The log of refused requests: a page that bounces (a wrong token, a
 * malformed body, too many jobs) must be seen, and a client that retries
 * every second must not fill the log. Each refusal is logged at warning with
 * the client's address, the status and the reason, at most once a minute per
 * status and address; the next line for them tells how many were left out.
 * A failed TLS handshake, which no answer tells the client about, is logged
 * the same way, once a minute per address.
 */
class RefusalLog
{
public:
    static constexpr qint64 IntervalMs = 60 * 1000;

    /** `clock` gives milliseconds (for tests); by default a monotonic clock. */
    explicit RefusalLog(std::function<qint64()> clock = {});

    /** A request from `peer` was answered with `status` for `reason`. */
    void refused(int status, const QString &reason, const QHostAddress &peer);
    /** A TLS connection from `peer` failed before its first request for `reason`. */
    void handshakeFailed(const QString &reason, const QHostAddress &peer);

private:
    /** Logs `line` unless `kind` from `peer` was logged within the interval. */
    void log(const QString &kind, const QHostAddress &peer, const QString &line);

    struct Entry
    {
        qint64 loggedAt = 0;
        int leftOut = 0;
    };
    std::function<qint64()> m_clock;
    QElapsedTimer m_elapsed;
    QHash<QString, Entry> m_entries;
};
