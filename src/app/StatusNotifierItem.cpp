/*
 * Publishes a tray item on the bus and keeps its properties current for the desktop's panel.
 * `publish` exports the menu, the object and a service name, then announces that name to the
 * watcher; `withdraw` undoes all of it. The setters store a value and emit a signal on which hosts
 * update their display. Calls from the host come in through the slots and leave as Qt signals,
 * clicks by way of the event loop.
 */
#include "app/StatusNotifierItem.h"

#include "support/Product.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>

#include <atomic>

namespace corvella {

namespace {

// Limits how long the blocking property read in `isHostAvailable` can hold up the caller.
constexpr int kHostQueryMilliseconds = 1000;

// Each item of this process gets a name of its own: the previous one may still be leaving.
QString nextServiceName()
{
    // Process 4321 gets names ending in "-4321-1", then "-4321-2".
    static std::atomic<int> counter{0};
    return QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
        .arg(QCoreApplication::applicationPid())
        .arg(++counter);
}

} // namespace

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_service(nextServiceName())
{
    // The custom types must be known to QtDBus before the icon and tooltip properties can be read
    // over the bus.
    registerStatusNotifierTypes();
}

StatusNotifierItem::~StatusNotifierItem()
{
    withdraw();
}

void StatusNotifierItem::withdraw()
{
    // Makes repeated calls harmless: the destructor calls this even after an explicit withdrawal
    // or a failed `publish`.
    if (!m_published)
        return;
    m_published = false;
    // Gone before the name is released, so a watcher that appears now cannot trigger another
    // registration.
    delete m_watcher;
    m_watcher = nullptr;
    m_bus.unregisterService(m_service);
    m_bus.unregisterObject(QString::fromLatin1(kPath));
    m_menu.withdraw();
}

bool StatusNotifierItem::isHostAvailable(QDBusConnection bus)
{
    // The name is checked first, because the property read below makes sense only with a running
    // watcher.
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(QString::fromLatin1(kWatcher)))
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        QString::fromLatin1(kWatcher), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(kWatcher) << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusReply<QDBusVariant> reply = bus.call(get, QDBus::Block, kHostQueryMilliseconds);
    // A watcher can run without any host to draw items, hence the property. An error or timeout
    // counts as no host.
    return reply.isValid() && reply.value().variant().toBool();
}

bool StatusNotifierItem::publish()
{
    if (m_published)
        return true;
    // The menu comes first, so the path given by the `Menu` property already answers when a host
    // reads it.
    if (!m_bus.isConnected() || !m_menu.publish(m_bus))
        return false;
    // The name is requested only once the object is registered; if either fails, the menu and
    // object are taken back so that a later attempt starts from nothing.
    if (!m_bus.registerObject(QString::fromLatin1(kPath), this,
                              QDBusConnection::ExportScriptableContents |
                                  QDBusConnection::ExportAllProperties) ||
        !m_bus.registerService(m_service)) {
        m_bus.unregisterObject(QString::fromLatin1(kPath));
        m_menu.withdraw();
        return false;
    }
    m_published = true;
    // A panel that starts (or restarts) later asks for the items again only through this.
    m_watcher = new QDBusServiceWatcher(QString::fromLatin1(kWatcher), m_bus,
                                        QDBusServiceWatcher::WatchForRegistration, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this,
            &StatusNotifierItem::registerWithWatcher);
    // Covers the watcher that is already running, for which `serviceRegistered` does not fire.
    registerWithWatcher();
    return true;
}

void StatusNotifierItem::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kWatcher), QStringLiteral("/StatusNotifierWatcher"),
        QString::fromLatin1(kWatcher), QStringLiteral("RegisterStatusNotifierItem"));
    call << m_service;
    // Does not wait for an answer, so a slow panel cannot block the application, and `publish`
    // returns true whether or not the watcher accepts.
    m_bus.asyncCall(call);
}

QString StatusNotifierItem::id() const
{
    return QString::fromLatin1(Product::kBundleIdentifier);
}

SniToolTip StatusNotifierItem::toolTip() const
{
    return {QString(), m_pixmaps, m_toolTipTitle, m_toolTipText};
}

QDBusObjectPath StatusNotifierItem::menuPath() const
{
    return QDBusObjectPath(QString::fromLatin1(DBusMenuExporter::kPath));
}

void StatusNotifierItem::setIcon(const QIcon &icon)
{
    m_pixmaps.clear();
    for (const QSize &size : icon.availableSizes())
        m_pixmaps << SniIconPixmap::fromImage(icon.pixmap(size).toImage());
    // Carries no data: the host reads `IconPixmap` again. Unlike the text setters, this one
    // signals on every call.
    emit NewIcon();
}

void StatusNotifierItem::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    emit NewTitle();
}

void StatusNotifierItem::setToolTip(const QString &title, const QString &text)
{
    if (title == m_toolTipTitle && text == m_toolTipText)
        return;
    m_toolTipTitle = title;
    m_toolTipText = text;
    emit NewToolTip();
}

void StatusNotifierItem::setLabel(const QString &label, const QString &guide)
{
    // The guide is compared too, since it can change the space a host reserves for the label.
    if (label == m_label && guide == m_labelGuide)
        return;
    m_label = label;
    m_labelGuide = guide;
    // Unlike the other change signals, this one carries the new values itself.
    emit XAyatanaNewLabel(m_label, m_labelGuide);
}

// The host's calls are answered before anything they start runs: what they start may end the
// recording and with it this item.
void StatusNotifierItem::Activate(int x, int y)
{
    // `this` is also the context object, so a call still queued when the item is destroyed is
    // dropped.
    QMetaObject::invokeMethod(
        this,
        [this, x, y] {
            emit activated({x, y});
        },
        Qt::QueuedConnection);
}

void StatusNotifierItem::SecondaryActivate(int x, int y)
{
    QMetaObject::invokeMethod(
        this,
        [this, x, y] {
            emit secondaryActivated({x, y});
        },
        Qt::QueuedConnection);
}

void StatusNotifierItem::ContextMenu(int x, int y)
{
    QMetaObject::invokeMethod(
        this,
        [this, x, y] {
            emit contextMenuRequested({x, y});
        },
        Qt::QueuedConnection);
}

// Accepted and ignored, so that a host reporting a scroll gets a normal reply instead of an
// unknown-method error.
void StatusNotifierItem::Scroll(int, const QString &) {}

void StatusNotifierItem::ProvideXdgActivationToken(const QString &token)
{
    // Emitted directly, not queued: a token sent just before `Activate` is then stored before the
    // queued click opens the window.
    emit activationTokenProvided(token);
}

} // namespace corvella
