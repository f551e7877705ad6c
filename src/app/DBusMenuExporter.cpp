/*
 * Serves a list of labelled actions as a menu object on D-Bus. The host reads it through the
 * layout and property calls, which all draw on properties(), and clicks come back through Event()
 * or EventGroup(), which queue the entry's action. Entries belong before publish(): the layout
 * revision stays at 1 and no change signal is emitted here, so a host that has read the menu is
 * not told of later ones.
 */
#include "app/DBusMenuExporter.h"

#include <QGuiApplication>

namespace corvella {

DBusMenuExporter::DBusMenuExporter(QObject *parent) : QObject(parent)
{
    registerStatusNotifierTypes();
}

DBusMenuExporter::~DBusMenuExporter()
{
    withdraw();
}

void DBusMenuExporter::withdraw()
{
    // The bus is set only by a successful publish(), so withdrawing before that, or a second time
    // from the destructor, does nothing.
    if (m_bus)
        m_bus->unregisterObject(QString::fromLatin1(kPath));
    m_bus.reset();
}

void DBusMenuExporter::addEntry(const QString &label, std::function<void()> action)
{
    m_entries.push_back({label, std::move(action)});
}

bool DBusMenuExporter::publish(QDBusConnection bus)
{
    // Only members marked Q_SCRIPTABLE and the properties go on the bus; addEntry() and the other
    // plain methods stay local.
    if (!bus.registerObject(QString::fromLatin1(kPath), this,
                            QDBusConnection::ExportScriptableContents |
                                QDBusConnection::ExportAllProperties))
        return false;
    m_bus = bus;
    return true;
}

QString DBusMenuExporter::textDirection() const
{
    return QGuiApplication::isRightToLeft() ? QStringLiteral("rtl") : QStringLiteral("ltr");
}

QVariantMap DBusMenuExporter::properties(int id, const QStringList &names) const
{
    QVariantMap all;
    if (id == 0) {
        all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    } else if (exists(id)) {
        // The host draws the label with mnemonics; a literal underscore is doubled.
        QString label = m_entries[size_t(id - 1)].label;
        // Changes a copy, so the stored label stays as given: "a_b" goes out as "a__b".
        all.insert(QStringLiteral("label"), label.replace('_', QStringLiteral("__")));
        all.insert(QStringLiteral("enabled"), true);
        all.insert(QStringLiteral("visible"), true);
    }
    // No names means every property. Names the item lacks are left out of the answer, and an
    // unknown id gives an empty map.
    if (names.isEmpty())
        return all;
    QVariantMap asked;
    for (const QString &name : names) {
        if (all.contains(name))
            asked.insert(name, all.value(name));
    }
    return asked;
}

uint DBusMenuExporter::GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                                 DBusMenuLayoutItem &layout)
{
    layout = {parentId, properties(parentId, propertyNames), {}};
    // Depth 0 asks for the root alone. Any other depth, including -1 for no limit, gives the same
    // result because entries have no children.
    if (parentId == 0 && recursionDepth != 0) {
        for (int id = 1; id <= int(m_entries.size()); ++id)
            layout.children << QDBusVariant(
                QVariant::fromValue(DBusMenuLayoutItem{id, properties(id, propertyNames), {}}));
    }
    return 1;
}

DBusMenuItemPropertiesList DBusMenuExporter::GetGroupProperties(const QList<int> &ids,
                                                                const QStringList &propertyNames)
{
    QList<int> wanted = ids;
    // No ids means the whole menu, root included: with two entries that is 0, 1 and 2.
    if (wanted.isEmpty()) {
        for (int id = 0; id <= int(m_entries.size()); ++id)
            wanted << id;
    }
    DBusMenuItemPropertiesList result;
    for (int id : wanted) {
        if (exists(id))
            result << DBusMenuItemProperties{id, properties(id, propertyNames)};
    }
    return result;
}

QDBusVariant DBusMenuExporter::GetProperty(int id, const QString &name)
{
    return QDBusVariant(properties(id, {}).value(name));
}

void DBusMenuExporter::Event(int id, const QString &eventId, const QDBusVariant &, uint)
{
    // exists() accepts the root, id 0, which has no action; hence the separate lower bound.
    if (eventId != QLatin1String("clicked") || id < 1 || !exists(id))
        return;
    // Answered first: the action may end the recording and with it this menu.
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            // The queued call is dropped if this menu is destroyed first. The id still names the
            // same entry because entries are only ever appended.
            if (auto &action = m_entries[size_t(id - 1)].action)
                action();
        },
        Qt::QueuedConnection);
}

QList<int> DBusMenuExporter::EventGroup(const DBusMenuEventList &events)
{
    QList<int> idErrors;
    for (const DBusMenuEvent &event : events) {
        // An event for the root counts as known and is then ignored by Event(); only ids outside
        // the menu are reported back.
        if (exists(event.id))
            Event(event.id, event.eventId, event.data, event.timestamp);
        else
            idErrors << event.id;
    }
    return idErrors;
}

bool DBusMenuExporter::AboutToShow(int)
{
    // Tells the host that it need not fetch the layout again before showing the menu.
    return false;
}

QList<int> DBusMenuExporter::AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
{
    for (int id : ids) {
        if (!exists(id))
            idErrors << id;
    }
    // The returned list names menus needing an update, of which there are none; unknown ids go
    // into the separate error list.
    return {};
}

} // namespace corvella
