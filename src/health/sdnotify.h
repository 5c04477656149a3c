#pragma once

#include <QByteArray>
#include <QString>

/**
 * The service manager's notification socket ($NOTIFY_SOCKET): READY=1,
 * WATCHDOG=1, STATUS=..., STOPPING=1, each a datagram as sd_notify sends it.
 * A run that the service manager did not start has no socket, and nothing is
 * sent.
 */
class SystemdNotifier
{
public:
    /** Reads the socket's address and the watchdog's interval from the environment. */
    SystemdNotifier();

    bool active() const { return !m_socket.isEmpty(); }
    /**
     * How often to send WATCHDOG=1: half the interval that the unit's
     * WatchdogSec= gives ($WATCHDOG_USEC, for this process's $WATCHDOG_PID);
     * 0 without a watchdog.
     */
    int watchdogIntervalMs() const { return m_watchdogMs; }
    /** Sends `state` (lines "NAME=value"); false when there is no socket or sending failed. */
    bool notify(const QByteArray &state) const;

private:
    QByteArray m_socket;
    int m_watchdogMs = 0;
};
