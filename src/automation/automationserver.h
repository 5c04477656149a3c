#pragma once

#include "reflector.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QDBusServiceWatcher;
class QFileSystemWatcher;
class QTimer;

/**
 * The automation object on the bus: the object `/QuorlinReflector` with the
 * interface `org.quorlin.QuorlinReflector`, under the bus name
 * `org.quorlin.Quorlin`. Every call runs on the thread of the event loop; a
 * failure reaches the client as the error `org.quorlin.Error.Unexpected` with
 * the failure's text, and is never shown to the operator.
 *
 * It remembers the unique bus name of every client that has called it, and
 * tells when the last of them has left the bus (a run started by activation
 * ends then).
 */
class AutomationServer : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    /**
     * The largest message a client may send, in bytes (no call comes near it:
     * its texts are refused beyond 65,536 characters each). A larger one is
     * refused from its header, before it is read: the bus library then closes
     * the connection, and the server connects again at once.
     */
    static constexpr long MaxMessageBytes = 16L * 1024 * 1024;
    /**
     * What the connection may hold of messages not yet handled. The bus
     * library stops reading beyond it, and its reading then never starts
     * again (it is turned back on from the wrong thread): so far above what
     * calls can add up to that it is never reached.
     */
    static constexpr long MaxUnhandledBytes = 1024L * 1024 * 1024;

    /** On a connection of its own to the session bus; the methods work through `jobs`, which must outlive the server. */
    AutomationServer(Context &ctx, JobService &jobs, QObject *parent = nullptr);
    /** On `connection`; should the bus close it, the server goes on with a connection of its own to the session bus. */
    AutomationServer(Context &ctx, JobService &jobs, const QDBusConnection &connection, QObject *parent = nullptr);
    ~AutomationServer() override;

    /** The methods' logic. */
    QuorlinReflector &reflector() { return m_reflector; }

    /**
     * Exports the object and takes the bus name. False, with the reason in
     * `error`, when there is no bus, or the name is owned by another process.
     */
    bool start(QString *error = nullptr);
    /** Gives the bus name back and withdraws the object. Also done on destruction. */
    void stop();
    bool isStarted() const { return m_started; }

    /** Clients that have called the object and are still on the bus. */
    int clientCount() const { return int(m_clients.size()); }
    bool hasClients() const { return !m_clients.isEmpty(); }
    /** False while the bus connection is closed and no new one could be made yet (the bus is gone): no client can call. */
    bool busConnected() const { return m_connection.isConnected(); }
    /** How often the connection was made again after the bus had closed it. */
    int reconnections() const { return m_reconnections; }

    /**
     * A bus that is gone is tried again: when its socket appears (a unix
     * path address is watched) and after a pause that doubles from
     * FirstRetryMs to LongestRetryMs. Once it is back the object is exported
     * and the name taken again; the log and the status line say so.
     */
    static constexpr int FirstRetryMs = 500;
    static constexpr int LongestRetryMs = 30000;

signals:
    /** The last client that had called the object has left the bus. */
    void lastClientGone();

private:
    friend class QuorlinReflectorAdaptor;

    /** Runs a method for the calling client; a raised error becomes the D-Bus error reply. */
    template <typename Result, typename Method>
    Result dispatch(Method &&method);
    void noteCaller();
    void clientGone(const QString &name);
    /** Limits the connection's messages and watches for its end. */
    void useConnection();
    Q_SLOT void connectionClosed();
    /** One try to reach the bus again; on failure the next one is set. */
    void reconnect();
    void watchForBus();

    Context &m_ctx;
    QDBusConnection m_connection;
    QuorlinReflector m_reflector;
    QDBusServiceWatcher *m_watcher = nullptr;
    QSet<QString> m_clients;
    bool m_started = false;
    QString m_ownConnection; ///< the name of a connection the server made, to be closed with it
    int m_reconnections = 0;
    bool m_resumeServing = false; ///< the name was held when the bus went: take it back
    QTimer *m_retry = nullptr;
    QFileSystemWatcher *m_busWatch = nullptr;
    int m_retryMs = 0;
};
