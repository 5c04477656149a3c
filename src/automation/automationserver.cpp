/*
 * Offers the reflector's calls on the D-Bus session bus and comes back after the bus connection is
 * lost. A call reaches an adaptor slot, which passes it through dispatch() to the reflector; an
 * exception becomes an error reply. dispatch() also records the caller, and when the last recorded
 * client has left the bus, lastClientGone is emitted. A lost connection leads through
 * connectionClosed() to reconnect(), which repeats by timer and folder watch until the bus
 * answers, then serves again if it did before. These paths share m_started, m_resumeServing and
 * m_retryMs, where 0 means that no attempt is outstanding.
 */
#include "automationserver.h"

#include "automationnames.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>
#include <QUrl>
#include <QLoggingCategory>

#include <dbus/dbus.h>

#include <algorithm>

Q_LOGGING_CATEGORY(lcAutomation, "quorlin.automation")

// The eleven job parameters, shared by AddJobItem and EditJobItem.
#define QUORLIN_JOB_ARGS \
"      <arg name=\"Comment\" type=\"s\" direction=\"in\"/>\n" \
"      <arg name=\"StartTime\" type=\"d\" direction=\"in\"/>\n" \
"      <arg name=\"CallInterval\" type=\"u\" direction=\"in\"/>\n" \
"      <arg name=\"OffHookTimeout\" type=\"u\" direction=\"in\"/>\n" \
"      <arg name=\"EndTime\" type=\"d\" direction=\"in\"/>\n" \
"      <arg name=\"Status\" type=\"i\" direction=\"in\"/>\n" \
"      <arg name=\"NumberList\" type=\"s\" direction=\"in\"/>\n" \
"      <arg name=\"SpeechMessage\" type=\"s\" direction=\"in\"/>\n" \
"      <arg name=\"OpenningInterval\" type=\"u\" direction=\"in\"/>\n" \
"      <arg name=\"OpenningCount\" type=\"i\" direction=\"in\"/>\n" \
"      <arg name=\"EndingMailAddress\" type=\"s\" direction=\"in\"/>\n"

/**
 * The interface as the bus sees it. The slots keep the parameter names and
 * order of the interface; the introspection data is written out so that the
 * argument names appear to clients.
 */
class QuorlinReflectorAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quorlin.QuorlinReflector")
    Q_CLASSINFO("D-Bus Introspection", ""
"  <interface name=\"org.quorlin.QuorlinReflector\">\n"
"    <method name=\"AddJobItem\">\n"
QUORLIN_JOB_ARGS
"      <arg name=\"ID\" type=\"i\" direction=\"out\"/>\n"
"    </method>\n"
"    <method name=\"StopJobItem\">\n"
"      <arg name=\"ID\" type=\"i\" direction=\"in\"/>\n"
"      <arg name=\"Result\" type=\"b\" direction=\"out\"/>\n"
"    </method>\n"
"    <method name=\"GetStatus\">\n"
"      <arg name=\"ID\" type=\"i\" direction=\"in\"/>\n"
"      <arg name=\"Status\" type=\"i\" direction=\"out\"/>\n"
"    </method>\n"
"    <method name=\"AddSpeechMessage\">\n"
"      <arg name=\"ID\" type=\"i\" direction=\"in\"/>\n"
"      <arg name=\"SpeechMessage\" type=\"s\" direction=\"in\"/>\n"
"      <arg name=\"Result\" type=\"i\" direction=\"out\"/>\n"
"    </method>\n"
"    <method name=\"EditJobItem\">\n"
"      <arg name=\"ID\" type=\"i\" direction=\"in\"/>\n"
QUORLIN_JOB_ARGS
"      <arg name=\"Result\" type=\"b\" direction=\"out\"/>\n"
"    </method>\n"
"    <method name=\"StopJobItemByComment\">\n"
"      <arg name=\"Comment\" type=\"s\" direction=\"in\"/>\n"
"      <arg name=\"Result\" type=\"b\" direction=\"out\"/>\n"
"    </method>\n"
"  </interface>\n")

public:
    // The server is the parent, which is how registerObject() on the server finds and exports
    // these slots. It also deletes the adaptor, so m_server stays valid for the adaptor's life.
    explicit QuorlinReflectorAdaptor(AutomationServer *server)
        : QDBusAbstractAdaptor(server)
        , m_server(server)
    {
    }

public slots:
    // Qt matches a call by slot name and argument types, so the signature has to agree with the
    // introspection text: QString is "s", double "d", uint "u", int "i".
    int AddJobItem(const QString &Comment, double StartTime, uint CallInterval, uint OffHookTimeout,
                   double EndTime, int Status, const QString &NumberList, const QString &SpeechMessage,
                   uint OpenningInterval, int OpenningCount, const QString &EndingMailAddress)
    {
        // Filled by position, so the order must follow JobItemParams. Swapping neighbours of one
        // type, such as CallInterval and OffHookTimeout, would still compile.
        const JobItemParams p{Comment, StartTime, CallInterval, OffHookTimeout, EndTime, Status,
                              NumberList, SpeechMessage, OpenningInterval, OpenningCount, EndingMailAddress};
        // Capturing by reference is enough, as dispatch() runs the method before it returns.
        return m_server->dispatch<int>([&] { return m_server->m_reflector.AddJobItem(p); });
    }

    bool StopJobItem(int ID)
    {
        return m_server->dispatch<bool>([&] { return m_server->m_reflector.StopJobItem(ID); });
    }

    int GetStatus(int ID)
    {
        return m_server->dispatch<int>([&] { return m_server->m_reflector.GetStatus(ID); });
    }

    int AddSpeechMessage(int ID, const QString &SpeechMessage)
    {
        return m_server->dispatch<int>([&] { return m_server->m_reflector.AddSpeechMessage(ID, SpeechMessage); });
    }

    bool EditJobItem(int ID, const QString &Comment, double StartTime, uint CallInterval, uint OffHookTimeout,
                     double EndTime, int Status, const QString &NumberList, const QString &SpeechMessage,
                     uint OpenningInterval, int OpenningCount, const QString &EndingMailAddress)
    {
        const JobItemParams p{Comment, StartTime, CallInterval, OffHookTimeout, EndTime, Status,
                              NumberList, SpeechMessage, OpenningInterval, OpenningCount, EndingMailAddress};
        return m_server->dispatch<bool>([&] { return m_server->m_reflector.EditJobItem(ID, p); });
    }

    bool StopJobItemByComment(const QString &Comment)
    {
        return m_server->dispatch<bool>([&] { return m_server->m_reflector.StopJobItemByComment(Comment); });
    }

private:
    AutomationServer *m_server;
};

namespace {
// The D-Bus library raises the signal with this path and interface inside the process when a
// connection is lost; it does not travel over the bus.
const QString LocalPath = QStringLiteral("/org/freedesktop/DBus/Local");
const QString LocalInterface = QStringLiteral("org.freedesktop.DBus.Local");

// Qt hands back the existing connection when a name is used twice, so each attempt needs a new
// one: "quorlin-automation-1", then "-2". The counter has no lock and expects calls from one
// thread.
QString newConnectionName()
{
    static int serial = 0;
    return QStringLiteral("quorlin-automation-%1").arg(++serial);
}
} // namespace

// The unnamed connection tells the other constructor to open one of its own.
AutomationServer::AutomationServer(Context &ctx, JobService &jobs, QObject *parent)
    : AutomationServer(ctx, jobs, QDBusConnection(QString()), parent)
{
}

AutomationServer::AutomationServer(Context &ctx, JobService &jobs, const QDBusConnection &connection, QObject *parent)
    : QObject(parent)
    , m_ctx(ctx)
    , m_connection(connection)
    , m_reflector(jobs)
{
    // A named connection from the caller is used as it is and not closed by the destructor. A
    // non-empty m_ownConnection marks the one this object has to close.
    if (connection.name().isEmpty()) {
        m_ownConnection = newConnectionName();
        m_connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_ownConnection);
    }
    new QuorlinReflectorAdaptor(this);
    m_watcher = new QDBusServiceWatcher(this);
    // Clients are added only once they have called, so just their leaving is of interest.
    m_watcher->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &AutomationServer::clientGone);
    useConnection();
}

AutomationServer::~AutomationServer()
{
    // The name and the object are given back first, while the connection is still there to do it.
    stop();
    if (!m_ownConnection.isEmpty())
        QDBusConnection::disconnectFromBus(m_ownConnection);
}

// Everything tied to one particular connection is set up here, so it has to run again for each new
// one: the client watcher, the size limits and the signal for a lost connection.
void AutomationServer::useConnection()
{
    m_watcher->setConnection(m_connection);
    if (!m_connection.isConnected())
        return;
    // A message larger than any call can be is refused from its header. Read
    // whole, a message of a hundred megabytes held the memory several times
    // over, and then left the connection deaf for good (the bus library
    // turned its reading off and on again from the wrong thread).
    if (auto *connection = static_cast<DBusConnection *>(m_connection.internalPointer())) {
        // The first limit holds for a single message. The second holds for all received messages
        // not yet released; when it is reached, the library stops reading until some are.
        dbus_connection_set_max_message_size(connection, MaxMessageBytes);
        dbus_connection_set_max_received_size(connection, MaxUnhandledBytes);
    }
    m_connection.connect(QString(), LocalPath, LocalInterface, QStringLiteral("Disconnected"), this,
                         SLOT(connectionClosed()));
}

void AutomationServer::connectionClosed()
{
    // Joined with the old value so that a second loss before serving resumes does not forget the
    // wish: by then m_started is already false.
    m_resumeServing = m_resumeServing || m_started;
    // Makes dispatch() refuse calls still waiting from the old connection, and lets start()
    // register again instead of returning early.
    m_started = false;
    m_retryMs = 0;
    reconnect();
}

namespace {
// The socket file of a unix path address, or empty (abstract sockets, TCP).
QString busSocketPath()
{
    // The variable may list several addresses separated by semicolons, each a transport with
    // comma-separated keys. The first unix path wins: "unix:path=/tmp/bus,guid=1" gives
    // "/tmp/bus". Values are percent-encoded in such addresses, hence the decoding.
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    for (const QString &part : address.split(u';')) {
        if (!part.startsWith(QLatin1String("unix:")))
            continue;
        for (const QString &kv : part.mid(5).split(u','))
            if (kv.startsWith(QLatin1String("path=")))
                return QUrl::fromPercentEncoding(kv.mid(5).toUtf8());
    }
    return {};
}
} // namespace

// Makes one attempt. On failure it arranges the next and returns; on success it ends the waiting
// and resumes serving. Called on a lost connection, by the retry timer and by the folder watch.
void AutomationServer::reconnect()
{
    // Failed attempts leave a named connection too, so each is dropped before the next. After a
    // loss the server uses a connection of its own even if it was given one at first.
    if (!m_ownConnection.isEmpty())
        QDBusConnection::disconnectFromBus(m_ownConnection);
    m_ownConnection = newConnectionName();
    // By its address without the bus's "guid": a bus that comes back is
    // another server on the same socket, which the old guid would refuse.
    QStringList parts;
    for (const QString &part : qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").split(u';', Qt::SkipEmptyParts)) {
        QStringList keys = part.split(u',');
        // "unix:path=/tmp/bus,guid=1" becomes "unix:path=/tmp/bus".
        keys.erase(std::remove_if(keys.begin(), keys.end(), [](const QString &k) { return k.startsWith(QLatin1String("guid=")); }),
                   keys.end());
        parts << keys.join(u',');
    }
    const QString address = parts.join(u';');
    // With the variable unset or empty, finding the bus is left to the library.
    m_connection = address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_ownConnection)
                                     : QDBusConnection::connectToBus(address, m_ownConnection);
    if (!m_connection.isConnected()) {
        // Only the first failure after a loss warns and tells the user; later ones go to the debug
        // log.
        const bool first = m_retryMs == 0;
        qCDebug(lcAutomation).noquote() << "the session bus is not there yet:" << m_connection.lastError().message();
        // The delay doubles with each failure up to LongestRetryMs. It must be set before
        // watchForBus(), which starts the timer with it.
        m_retryMs = first ? FirstRetryMs : qMin(m_retryMs * 2, LongestRetryMs);
        if (first) {
            qCWarning(lcAutomation).noquote() << "the session bus closed the connection and cannot be reached now ("
                    + m_connection.lastError().message() + "); it is tried again when it is back";
            m_ctx.ShowStatus(tr("セッションバスとの接続が切れました。バスが戻るのを待っています"));
        }
        useConnection();
        watchForBus();
        return;
    }
    // The folder watch may have led here with the timer still running; its timeout would throw
    // away the connection just made.
    if (m_retry)
        m_retry->stop();
    if (m_busWatch)
        m_busWatch->removePaths(m_busWatch->files() + m_busWatch->directories());
    // Kept before the reset, for the status text at the end.
    const bool waited = m_retryMs != 0;
    m_retryMs = 0;
    ++m_reconnections;
    useConnection();
    for (const QString &client : std::as_const(m_clients))
        m_watcher->addWatchedService(client);
    QString error;
    // When start() fails, m_resumeServing stays set, so the reconnection after another loss tries
    // to serve again. A server that was not serving only gets its connection back.
    if (m_resumeServing && !start(&error)) {
        qCWarning(lcAutomation).noquote() << "the session bus is reached again, but" << error;
        m_ctx.ShowStatus(tr("セッションバスに再接続しましたが、名前を取得できません: %1").arg(error));
        return;
    }
    m_resumeServing = false;
    qCWarning(lcAutomation).noquote()
        << "the session bus closed the connection (a message over" << MaxMessageBytes
        << "bytes, or the bus restarted); connected again" << (isStarted() ? "and serving" : "");
    // A loss mended at the first attempt was not shown to the user, so its end is not shown
    // either.
    if (waited)
        m_ctx.ShowStatus(tr("セッションバスに再接続しました"));
}

// The timer works for every kind of address. For a socket file, a watch on its folder is added,
// which notices the bus before a long delay has run out.
void AutomationServer::watchForBus()
{
    if (!m_retry) {
        m_retry = new QTimer(this);
        m_retry->setSingleShot(true);
        connect(m_retry, &QTimer::timeout, this, &AutomationServer::reconnect);
    }
    m_retry->start(m_retryMs);
    const QString socket = busSocketPath();
    if (socket.isEmpty())
        return;
    if (!m_busWatch) {
        m_busWatch = new QFileSystemWatcher(this);
        // The socket's folder changes when the bus creates its socket again.
        connect(m_busWatch, &QFileSystemWatcher::directoryChanged, this, [this, socket] {
            // Anything made or removed in the folder triggers this, so the socket itself is looked
            // for. The short wait gives the bus time to listen after creating the file.
            if (m_retryMs != 0 && QFileInfo::exists(socket))
                QTimer::singleShot(50, this, [this] {
                    // Asked again, since the timer or an earlier change may have reconnected
                    // within the 50 ms.
                    if (m_retryMs != 0)
                        reconnect();
                });
        });
    }
    const QString folder = QFileInfo(socket).absolutePath();
    // Runs after each failed attempt, so a folder already watched is not added twice, and one that
    // vanished and came back is taken up again.
    if (!m_busWatch->directories().contains(folder))
        m_busWatch->addPath(folder);
}

// Exports the object, then takes the name, so a client that sees the name finds the object behind
// it. Calling it while started does nothing and succeeds. `error` may be null.
bool AutomationServer::start(QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (m_started)
        return true;
    if (!m_connection.isConnected())
        return fail(QStringLiteral("cannot connect to the session bus: %1").arg(m_connection.lastError().message()));
    if (!m_connection.registerObject(AutomationNames::ObjectPath, this))
        return fail(QStringLiteral("cannot export the object %1 on the session bus").arg(AutomationNames::ObjectPath));
    if (!m_connection.registerService(AutomationNames::Service)) {
        QString reason = m_connection.lastError().message();
        // If the bus names an owner, that says more than the error text, which remains the reason
        // otherwise.
        const QDBusReply<QString> owner = m_connection.interface()->serviceOwner(AutomationNames::Service);
        if (owner.isValid())
            reason = QStringLiteral("another process (%1) owns it").arg(owner.value());
        // Undone so that a later start() can export the object again; registering on an occupied
        // path fails.
        m_connection.unregisterObject(AutomationNames::ObjectPath);
        return fail(QStringLiteral("cannot take the bus name %1: %2").arg(AutomationNames::Service, reason));
    }
    m_started = true;
    return true;
}

void AutomationServer::stop()
{
    // Cleared before the early return: during an outage m_started is false, and serving must not
    // resume after a stop().
    m_resumeServing = false;
    if (!m_started)
        return;
    m_started = false;
    m_connection.unregisterService(AutomationNames::Service);
    m_connection.unregisterObject(AutomationNames::ObjectPath);
}

// Runs one call and turns a failure into an error reply. A direct call from C++ is not checked
// against m_started and records no client. The caller is noted first, so even a refused call
// counts as a client's.
template <typename Result, typename Method>
Result AutomationServer::dispatch(Method &&method)
{
    const bool fromBus = calledFromDBus();
    if (fromBus)
        noteCaller();
    QString failure;
    try {
        // Calls that were on their way when the run began to end would
        // change lists that have been saved already: the client hears so.
        if (fromBus && !m_started)
            throw QuorlinError(QStringLiteral("Quorlin is ending; the call was not carried out"));
        return method();
    } catch (const std::exception &e) {
        failure = errorText(e);
    } catch (...) {
        // Nothing may leave this function as an exception, because Qt's call delivery above it
        // does not support that.
        failure = QStringLiteral("unknown error");
    }
    if (fromBus) {
        qCInfo(lcAutomation).noquote() << message().member() << "failed:" << escapedText(failure);
        // Sending the error also tells Qt to send no normal reply, so the default value returned
        // below does not reach the bus client.
        sendErrorReply(AutomationNames::ErrorUnexpected, failure);
    }
    return Result{};
}

void AutomationServer::noteCaller()
{
    // The sender's name on the bus. A client that calls ten times is entered and queried once.
    const QString name = message().service();
    if (name.isEmpty() || m_clients.contains(name))
        return;
    m_clients.insert(name);
    m_watcher->addWatchedService(name);
    // A client may already have left between sending the call and now; the
    // watcher would never hear of it, so ask the bus once.
    auto *pending = new QDBusPendingCallWatcher(m_connection.interface()->asyncCall(
                                                    QStringLiteral("NameHasOwner"), name),
                                                this);
    // This answer and the watcher may both report the same departure, in either order;
    // clientGone() acts on the first. A failed query proves nothing, so the client then stays
    // recorded.
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, name](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<bool> reply = *w;
        w->deleteLater();
        if (reply.isValid() && !reply.value())
            clientGone(name);
    });
}

void AutomationServer::clientGone(const QString &name)
{
    // Unknown or already removed names end here, which keeps lastClientGone from being emitted
    // twice. With clients A and B, A leaving emits nothing and B leaving emits it.
    if (!m_clients.remove(name))
        return;
    m_watcher->removeWatchedService(name);
    if (m_clients.isEmpty())
        emit lastClientGone();
}

#include "automationserver.moc"
