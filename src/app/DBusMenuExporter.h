#pragma once

#include "app/StatusNotifierTypes.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace corvella {

// A flat menu of plain entries on the session bus as com.canonical.dbusmenu, the menu a
// StatusNotifierItem host draws for the item. An entry's action runs from the event loop after
// the host's call has been answered, so it may delete this menu. Main thread.
class DBusMenuExporter : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    static constexpr const char *kPath = "/MenuBar";

    explicit DBusMenuExporter(QObject *parent = nullptr);
    ~DBusMenuExporter() override;

    void addEntry(const QString &label, std::function<void()> action);
    bool publish(QDBusConnection bus);
    void withdraw();

    uint version() const { return 3; }
    QString textDirection() const;
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

signals:
    Q_SCRIPTABLE void ItemsPropertiesUpdated(const corvella::DBusMenuItemPropertiesList &updated,
                                             const corvella::DBusMenuItemKeysList &removed);
    Q_SCRIPTABLE void LayoutUpdated(uint revision, int parent);
    Q_SCRIPTABLE void ItemActivationRequested(int id, uint timestamp);

public slots:
    Q_SCRIPTABLE uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                                corvella::DBusMenuLayoutItem &layout);
    Q_SCRIPTABLE corvella::DBusMenuItemPropertiesList
    GetGroupProperties(const QList<int> &ids, const QStringList &propertyNames);
    Q_SCRIPTABLE QDBusVariant GetProperty(int id, const QString &name);
    Q_SCRIPTABLE void Event(int id, const QString &eventId, const QDBusVariant &data,
                            uint timestamp);
    Q_SCRIPTABLE QList<int> EventGroup(const corvella::DBusMenuEventList &events);
    Q_SCRIPTABLE bool AboutToShow(int id);
    Q_SCRIPTABLE QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors);

private:
    struct Entry {
        QString label;
        std::function<void()> action;
    };
    // Entry ids are 1-based positions; 0 is the root.
    QVariantMap properties(int id, const QStringList &names) const;
    bool exists(int id) const { return id >= 0 && id <= int(m_entries.size()); }

    std::vector<Entry> m_entries;
    std::optional<QDBusConnection> m_bus;
};

} // namespace corvella
