#pragma once
// The desktop parts an end-to-end test of the windowed program needs, each
// started by the test and stopped with it: an X server (Xvfb), a tray host on
// the session bus (a StatusNotifierWatcher), and a reader of the
// accessibility tree (AT-SPI over the accessibility bus), through which the
// test finds and presses the window's controls as a screen reader would.

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTest>

#include <functional>
#include <optional>

/** An X server of the test's own, on a display number it picks itself. */
class XServer
{
public:
    ~XServer() { stop(); }

    bool start()
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        // -displayfd 1: the server writes the display number it took on stdout once it is ready.
        m_process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                 QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                                 QStringLiteral("tcp")});
        if (!m_process.waitForStarted())
            return false;
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(20000))
                return false;
        display = u':' + QString::fromLatin1(m_process.readLine()).trimmed();
        return display.size() > 1;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }

    QString display;

private:
    QProcess m_process;
};

/**
 * A tray host: the StatusNotifierWatcher that programs register their tray
 * icons with. It remembers the items, reads an item's menu (dbusmenu) and
 * activates an item or one of its menu entries, as a desktop's tray does
 * when the user clicks.
 */
class TrayHost : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)

public:
    /** One menu entry as the host shows it. */
    struct MenuEntry
    {
        int id = 0;
        QString label;
        bool separator = false;
        bool enabled = true;
        QStringList shortcut; ///< e.g. {"Alt", "X"}
    };

    bool start(const QString &busAddress)
    {
        m_bus = QDBusConnection::connectToBus(busAddress, QStringLiteral("trayhost"));
        return m_bus.isConnected()
            && m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties
                                        | QDBusConnection::ExportAllSignals)
            && m_bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    ~TrayHost() override { QDBusConnection::disconnectFromBus(QStringLiteral("trayhost")); }

    QStringList RegisteredStatusNotifierItems() const { return m_items; }
    bool IsStatusNotifierHostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }

    /** The item's bus name (the first one registered), once there is one. */
    QString itemService() const { return m_items.value(0).section(u'/', 0, 0); }

    /** Asks the item to activate, as a click on the icon does. */
    bool activate()
    {
        const QDBusMessage reply = m_bus.call(QDBusMessage::createMethodCall(itemService(), itemPath(),
                                                                             QStringLiteral("org.kde.StatusNotifierItem"),
                                                                             QStringLiteral("Activate"))
                                              << 10 << 10);
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    /** The entries of the item's menu, in order. */
    QList<MenuEntry> menu()
    {
        QList<MenuEntry> entries;
        const QString path = menuPath();
        if (path.isEmpty())
            return entries;
        QDBusMessage call = QDBusMessage::createMethodCall(itemService(), path, QStringLiteral("com.canonical.dbusmenu"),
                                                           QStringLiteral("AboutToShow"));
        call << 0;
        m_bus.call(call);
        call = QDBusMessage::createMethodCall(itemService(), path, QStringLiteral("com.canonical.dbusmenu"),
                                              QStringLiteral("GetLayout"));
        call << 0 << -1 << QStringList();
        const QDBusMessage reply = m_bus.call(call);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
            return entries;
        // (ia{sv}av): the root, whose children are the entries.
        const QDBusArgument root = reply.arguments().at(1).value<QDBusArgument>();
        int id = 0;
        QVariantMap props;
        QVariantList children;
        root.beginStructure();
        root >> id >> props;
        root.beginArray();
        while (!root.atEnd()) {
            QDBusVariant child;
            root >> child;
            children << child.variant();
        }
        root.endArray();
        root.endStructure();
        for (const QVariant &child : children) {
            const QDBusArgument arg = child.value<QDBusArgument>();
            MenuEntry entry;
            QVariantMap p;
            arg.beginStructure();
            arg >> entry.id >> p;
            arg.beginArray();
            while (!arg.atEnd()) {
                QDBusVariant grandChild;
                arg >> grandChild;
            }
            arg.endArray();
            arg.endStructure();
            entry.label = p.value(QStringLiteral("label")).toString();
            entry.separator = p.value(QStringLiteral("type")).toString() == u"separator";
            entry.enabled = p.value(QStringLiteral("enabled"), true).toBool();
            if (p.contains(QStringLiteral("shortcut"))) {
                const QDBusArgument keys = p.value(QStringLiteral("shortcut")).value<QDBusArgument>();
                keys.beginArray();
                while (!keys.atEnd()) {
                    QStringList chord;
                    keys >> chord;
                    entry.shortcut += chord;
                }
                keys.endArray();
            }
            if (p.value(QStringLiteral("visible"), true).toBool())
                entries << entry;
        }
        return entries;
    }

    /** Clicks the menu entry `id`, as the host does when the user picks it. */
    bool click(int id)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(itemService(), menuPath(), QStringLiteral("com.canonical.dbusmenu"),
                                                           QStringLiteral("Event"));
        call << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
        return m_bus.call(call).type() == QDBusMessage::ReplyMessage;
    }

public slots:
    void RegisterStatusNotifierItem(const QString &service)
    {
        // The name may be a bus name, or a path on the caller's own name.
        const QString item = service.startsWith(u'/') ? message().service() + service : service;
        if (!m_items.contains(item))
            m_items << item;
    }
    void RegisterStatusNotifierHost(const QString &) {}

private:
    QString itemPath() const
    {
        const QString item = m_items.value(0);
        const qsizetype slash = item.indexOf(u'/');
        return slash < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(slash);
    }

    QString menuPath()
    {
        QDBusMessage get = QDBusMessage::createMethodCall(itemService(), itemPath(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
        const QDBusMessage reply = m_bus.call(get);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().at(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    }

    QDBusConnection m_bus{QString()};
    QStringList m_items;
};

/** An object in the accessibility tree: a bus name and an object path. */
struct AtSpiNode
{
    QString service;
    QDBusObjectPath path;
    bool isNull() const { return service.isEmpty(); }
};
Q_DECLARE_METATYPE(AtSpiNode)

inline QDBusArgument &operator<<(QDBusArgument &arg, const AtSpiNode &node)
{
    arg.beginStructure();
    arg << node.service << node.path;
    arg.endStructure();
    return arg;
}

inline const QDBusArgument &operator>>(const QDBusArgument &arg, AtSpiNode &node)
{
    arg.beginStructure();
    arg >> node.service >> node.path;
    arg.endStructure();
    return arg;
}

/**
 * A client of the accessibility bus, reading and driving applications as a
 * screen reader or a UI test tool does. The bus is started on the session bus
 * (at-spi-bus-launcher) by start() and ends with it.
 */
class AtSpi
{
public:
    ~AtSpi()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("a11y"));
        if (m_launcher.state() != QProcess::NotRunning) {
            m_launcher.terminate();
            if (!m_launcher.waitForFinished(5000))
                m_launcher.kill();
            m_launcher.waitForFinished();
        }
    }

    /** Starts the accessibility bus for the session bus at `busAddress` and connects to it. */
    bool start(const QString &busAddress, const QString &display)
    {
        qDBusRegisterMetaType<AtSpiNode>();
        qDBusRegisterMetaType<QList<AtSpiNode>>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        env.insert(QStringLiteral("DISPLAY"), display);
        m_launcher.setProcessEnvironment(env);
        m_launcher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                         {QStringLiteral("--launch-immediately"), QStringLiteral("--a11y=1")});
        if (!m_launcher.waitForStarted())
            return false;
        QDBusConnection session = QDBusConnection::connectToBus(busAddress, QStringLiteral("a11y-session"));
        QString address;
        QElapsedTimer clock;
        clock.start();
        while (address.isEmpty() && clock.elapsed() < 20000) {
            const QDBusMessage reply = session.call(QDBusMessage::createMethodCall(
                QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                address = reply.arguments().at(0).toString();
            else
                QTest::qWait(100);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("a11y-session"));
        if (address.isEmpty())
            return false;
        m_bus = QDBusConnection::connectToBus(address, QStringLiteral("a11y"));
        return m_bus.isConnected();
    }

    QList<AtSpiNode> children(const AtSpiNode &node)
    {
        const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return qdbus_cast<QList<AtSpiNode>>(reply.arguments().at(0));
    }

    QString name(const AtSpiNode &node) { return property(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")).toString(); }

    QString description(const AtSpiNode &node)
    {
        return property(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Description")).toString();
    }

    QString roleName(const AtSpiNode &node)
    {
        const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRoleName"));
        return reply.arguments().value(0).toString();
    }

    /** True when the object is on the screen (the "showing" state). */
    bool showing(const AtSpiNode &node)
    {
        const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
        const QList<uint> words = qdbus_cast<QList<uint>>(reply.arguments().value(0));
        constexpr int StateShowing = 25;
        return !words.isEmpty() && (words.at(0) & (1u << StateShowing));
    }

    /** The application whose root object carries `appName`, once it has joined the bus. */
    AtSpiNode application(const QString &appName)
    {
        const AtSpiNode root{QStringLiteral("org.a11y.atspi.Registry"), QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
        for (const AtSpiNode &app : children(root))
            if (name(app) == appName)
                return app;
        return {};
    }

    /** The first object under `from` (depth first) that `match` accepts. */
    AtSpiNode find(const AtSpiNode &from, const std::function<bool(const AtSpiNode &)> &match, int depth = 25)
    {
        if (depth < 0)
            return {};
        for (const AtSpiNode &child : children(from)) {
            if (match(child))
                return child;
            if (AtSpiNode found = find(child, match, depth - 1); !found.isNull())
                return found;
        }
        return {};
    }

    /** The first object under `from` with this accessible name (and role, when given). */
    AtSpiNode findByName(const AtSpiNode &from, const QString &accessibleName, const QString &role = {})
    {
        return find(from, [&](const AtSpiNode &n) { return name(n) == accessibleName && (role.isEmpty() || roleName(n) == role); });
    }

    /** The names of the object's actions ("Press", "Toggle" ...). */
    QStringList actions(const AtSpiNode &node)
    {
        QStringList names;
        const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("GetActions"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return names;
        const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString name, description, keys;
            list.beginStructure();
            list >> name >> description >> keys;
            list.endStructure();
            names << name;
        }
        list.endArray();
        return names;
    }

    /** Runs the object's action `actionName` (in any letter case); false when it has none. */
    bool doAction(const AtSpiNode &node, const QString &actionName)
    {
        const QStringList names = actions(node);
        for (int i = 0; i < names.size(); ++i)
            if (names.at(i).compare(actionName, Qt::CaseInsensitive) == 0)
                return call(node, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {i}).type()
                    == QDBusMessage::ReplyMessage;
        return false;
    }

    /** The whole text of a text object (an edit field, the console). */
    QString text(const AtSpiNode &node)
    {
        const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1});
        return reply.arguments().value(0).toString();
    }

    /** Replaces the text of an editable text object, as typing it would. */
    bool setText(const AtSpiNode &node, const QString &text)
    {
        const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.EditableText"), QStringLiteral("SetTextContents"), {text});
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }

    /** Selects row `row` of a table or tree object, as a click on it would. */
    bool selectRow(const AtSpiNode &node, int row)
    {
        const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Table"), QStringLiteral("AddRowSelection"), {row});
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }

    /** Gives the object the keyboard focus. */
    bool grabFocus(const AtSpiNode &node)
    {
        const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GrabFocus"));
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }

    /** A value object's value and its maximum (a scroll bar's position and its end). */
    double value(const AtSpiNode &node) { return property(node, QStringLiteral("org.a11y.atspi.Value"), QStringLiteral("CurrentValue")).toDouble(); }
    double maximumValue(const AtSpiNode &node)
    {
        return property(node, QStringLiteral("org.a11y.atspi.Value"), QStringLiteral("MaximumValue")).toDouble();
    }

    /** The object's rectangle on the screen. */
    QRect extents(const AtSpiNode &node)
    {
        const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), {0u});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
        int x = 0, y = 0, w = 0, h = 0;
        arg.beginStructure();
        arg >> x >> y >> w >> h;
        arg.endStructure();
        return QRect(x, y, w, h);
    }

private:
    QDBusMessage call(const AtSpiNode &node, const QString &interface, const QString &method, const QVariantList &args = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path.path(), interface, method);
        message.setArguments(args);
        return m_bus.call(message, QDBus::Block, 10000);
    }

    QVariant property(const AtSpiNode &node, const QString &interface, const QString &name)
    {
        const QDBusMessage reply = call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }

    QProcess m_launcher;
    QDBusConnection m_bus{QString()};
};
