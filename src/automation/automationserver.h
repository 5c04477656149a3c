#pragma once

#include "reflector.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QDBusServiceWatcher;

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
    explicit AutomationServer(Context &ctx, const QDBusConnection &connection = QDBusConnection::sessionBus(),
                              QObject *parent = nullptr);
    ~AutomationServer() override;

    /** The methods' logic; set its cancel hook to the call engine's RequestCancel. */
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
    /** False once the bus connection has closed (the bus ended): no client can call any more. */
    bool busConnected() const { return m_connection.isConnected(); }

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

    Context &m_ctx;
    QDBusConnection m_connection;
    QuorlinReflector m_reflector;
    QDBusServiceWatcher *m_watcher = nullptr;
    QSet<QString> m_clients;
    bool m_started = false;
};
