/*
 * Plays the panel and the notification server for programs on a test bus. Calls from those
 * programs arrive on the bus thread and are written to the shared Records, which the test's thread
 * reads through icons(), messages() and criticalMessages(). The menu works the other way round:
 * entries() calls the program that registered last, reads its dbusmenu layout and flattens it, and
 * clickMenuEntry() sends an event for an id found there. Both need an icon to have been registered
 * first.
 */
#include "FakeTrayHost.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString menuPath = QStringLiteral("/MenuBar");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
constexpr int callTimeout = 10000;
constexpr int criticalUrgency = 2;

// What the test and the bus thread share.
class Records
{
public:
    // The member pointer picks one of the three lists, so that a single pair of locked functions
    // serves them all. Code outside the class names the lists but goes through add() and get(),
    // since direct access would bypass the mutex.
    void add(QStringList Records::*list, const QString& text)
    {
        QMutexLocker lock(&m_mutex);
        (this->*list) << text;
    }
    QStringList get(QStringList Records::*list) const
    {
        // Returns a copy made under the lock; a reference would let the reader see the list while
        // the bus thread appends to it.
        QMutexLocker lock(&m_mutex);
        return this->*list;
    }

    QStringList icons;
    QStringList messages;
    QStringList criticalMessages;

private:
    mutable QMutex m_mutex;
};

} // namespace

// The tray's side of the StatusNotifierItem protocol.
class TrayWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)

public:
    TrayWatcher(Records& records, QObject* parent)
        : QObject(parent)
        , m_records(records)
    {
    }
    // Programs read this property to learn whether a panel is there to show their icon.
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registeredItems() const { return m_records.get(&Records::icons); }

public slots:
    // Keeps the text as it came, and repeated registrations too; entries() later uses the last one
    // as the bus name to call.
    void RegisterStatusNotifierItem(const QString& service) { m_records.add(&Records::icons, service); }
    void RegisterStatusNotifierHost(const QString&) {}

private:
    Records& m_records;
};

// The desktop's notification server, as far as a tray message needs it.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    NotificationServer(Records& records, QObject* parent)
        : QObject(parent)
        , m_records(records)
    {
    }

public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int)
    {
        const QString message = summary + QLatin1String(": ") + body;
        // A missing urgency hint reads as 0 and so does not count as critical. A critical message
        // goes into both lists, and into the critical one first: a test that already sees it in
        // messages() also finds it in criticalMessages().
        if (hints.value(QStringLiteral("urgency")).toInt() == criticalUrgency)
            m_records.add(&Records::criticalMessages, message);
        m_records.add(&Records::messages, message);
        // The length after adding serves as the notification's id: 1 for the first message, 2 for
        // the second. It is never 0, which the notification protocol does not allow as an id. The
        // id of a message to replace is ignored, so an update is recorded as one more message.
        return uint(m_records.get(&Records::messages).size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    void CloseNotification(uint) {}

private:
    Records& m_records;
};

// Moved to the bus thread as one, with its children.
class TrayHostObjects : public QObject
{
public:
    // Declared before the two objects below, which are built with a reference to it.
    Records records;
    // The parent makes it a child, which a move to another thread takes along.
    TrayWatcher* watcher = new TrayWatcher(records, this);
    NotificationServer* notifications = new NotificationServer(records, this);
};

namespace {

// One entry of a dbusmenu layout, (ia{sv}av), with its children.
void readLayout(const QDBusArgument& layout, QList<std::pair<int, QString>>& entries)
{
    int id = 0;
    QVariantMap properties;
    layout.beginStructure();
    layout >> id >> properties;
    layout.beginArray();
    // Each child comes wrapped in a variant that holds another structure of the same form, hence
    // the recursion. The reads must follow the order of the signature: id, properties, then the
    // array of children.
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        readLayout(child.variant().value<QDBusArgument>(), entries);
    }
    layout.endArray();
    layout.endStructure();
    // Entries without a label, such as separators, are skipped, but their children have been read
    // by now. Children come before their parent: an entry "_File" (1) that holds "_Quit" (2) gives
    // (2, "Quit"), (1, "File"). Every underscore is removed, not only the first.
    if (properties.contains(QStringLiteral("label")))
        entries.append({id, properties.value(QStringLiteral("label")).toString().remove(QLatin1Char('_'))});
}

} // namespace

namespace {

// Both objects exist whatever the options say; what is left out here is just not reachable on the
// bus. The conditions must match those in serviceNames(), or a name would be taken with no object
// behind it.
QList<TestBusService::Object> exportedObjects(TrayHostObjects* objects, FakeTrayHost::Messages messages,
                                              FakeTrayHost::Tray tray)
{
    QList<TestBusService::Object> exported;
    // The watcher needs its properties exported as well, since a program reads the panel's state
    // from them.
    if (tray == FakeTrayHost::Tray::Shown)
        exported.append({watcherPath, objects->watcher,
                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties});
    if (messages == FakeTrayHost::Messages::Recorded)
        exported.append({notificationsPath, objects->notifications, QDBusConnection::ExportAllSlots});
    return exported;
}

QStringList serviceNames(FakeTrayHost::Messages messages, FakeTrayHost::Tray tray)
{
    QStringList names;
    if (tray == FakeTrayHost::Tray::Shown)
        names << watcherService;
    if (messages == FakeTrayHost::Messages::Recorded)
        names << notificationsService;
    return names;
}

} // namespace

// The helpers use m_objects, which is declared before m_service and therefore already set.
FakeTrayHost::FakeTrayHost(const QString& busAddress, Messages messages, Tray tray)
    : m_objects(new TrayHostObjects)
    , m_service(busAddress, QStringLiteral("fake-tray-host"), m_objects,
                exportedObjects(m_objects, messages, tray), serviceNames(messages, tray))
{
}

QStringList FakeTrayHost::icons() const
{
    return m_objects->records.get(&Records::icons);
}

QStringList FakeTrayHost::messages() const
{
    return m_objects->records.get(&Records::messages);
}

QStringList FakeTrayHost::criticalMessages() const
{
    return m_objects->records.get(&Records::criticalMessages);
}

QList<FakeTrayHost::Entry> FakeTrayHost::entries() const
{
    const QStringList registered = icons();
    if (registered.isEmpty())
        return {};
    QDBusMessage call = QDBusMessage::createMethodCall(registered.last(), menuPath, menuInterface,
                                                       QStringLiteral("GetLayout"));
    // Asks for the whole menu: from the root entry 0, to unlimited depth (-1), with all properties
    // (an empty list of names).
    call << 0 << -1 << QStringList();
    // Blocks the calling thread for up to ten seconds, so the program that owns the menu has to be
    // able to answer meanwhile.
    const QDBusMessage reply = m_service.connection().call(call, QDBus::Block, callTimeout);
    // A good reply has two arguments, the layout's revision and the layout itself; an error or a
    // timeout counts as no menu.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return {};
    QList<std::pair<int, QString>> found;
    readLayout(reply.arguments().at(1).value<QDBusArgument>(), found);
    QList<Entry> entries;
    for (const auto& [id, label] : found)
        entries.append({id, label});
    return entries;
}

QStringList FakeTrayHost::menuEntries() const
{
    QStringList labels;
    for (const Entry& entry : entries())
        labels << entry.label;
    return labels;
}

bool FakeTrayHost::clickMenuEntry(const QString& label) const
{
    // Reads the menu afresh, so that the id belongs to the current layout. With equal labels the
    // first in the order of readLayout() is clicked.
    for (const Entry& entry : entries()) {
        if (entry.label != label)
            continue;
        QDBusMessage call = QDBusMessage::createMethodCall(icons().last(), menuPath, menuInterface,
                                                           QStringLiteral("Event"));
        // The arguments of a dbusmenu event: entry id, kind of event, data and time stamp. A click
        // needs no data, but the signature still requires a variant.
        call << entry.id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString())) << 0u;
        // True means that the program answered the call, not that the entry's action has had its
        // effect. An error or a timeout gives false, like a label that is not found.
        return m_service.connection().call(call, QDBus::Block, callTimeout).type()
               == QDBusMessage::ReplyMessage;
    }
    return false;
}

#include "FakeTrayHost.moc"
