#pragma once

#include "app/DBusMenuExporter.h"
#include "app/StatusNotifierTypes.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QIcon>
#include <QObject>
#include <QPoint>

#include <optional>

class QDBusServiceWatcher;

namespace corvella {

// The application's own item for the desktop's panel (org.kde.StatusNotifierItem, registered
// with the StatusNotifierWatcher), with the Ayatana label that indicator hosts draw beside the
// icon and a dbusmenu. Qt's tray icon offers neither the label nor its signal. It registers again
// when a watcher appears later. Main thread.
class StatusNotifierItem : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ emptyText)
    Q_PROPERTY(QString IconName READ emptyText)
    Q_PROPERTY(corvella::SniIconPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyText)
    Q_PROPERTY(corvella::SniIconPixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyText)
    Q_PROPERTY(corvella::SniIconPixmaps AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ emptyText)
    Q_PROPERTY(corvella::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menuPath)
    Q_PROPERTY(QString XAyatanaLabel READ label)
    Q_PROPERTY(QString XAyatanaLabelGuide READ labelGuide)
    Q_PROPERTY(uint XAyatanaOrderingIndex READ orderingIndex)

public:
    static constexpr const char *kWatcher = "org.kde.StatusNotifierWatcher";
    static constexpr const char *kPath = "/StatusNotifierItem";

    explicit StatusNotifierItem(QDBusConnection bus = QDBusConnection::sessionBus(),
                                QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    // Whether a watcher with a host that shows items is on the bus.
    static bool isHostAvailable(QDBusConnection bus = QDBusConnection::sessionBus());

    // Puts the item and its menu on the bus and registers it with the watcher; false when the
    // bus refused them.
    bool publish();
    // Takes the item off the bus at once, so that the next one can take its paths.
    void withdraw();
    bool isPublished() const { return m_published; }
    QString serviceName() const { return m_service; }
    DBusMenuExporter &menu() { return m_menu; }

    void setIcon(const QIcon &icon);
    void setTitle(const QString &title);
    void setToolTip(const QString &title, const QString &text = {});
    // The text beside the icon, and a text as wide as the widest it will show.
    void setLabel(const QString &label, const QString &guide);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const;
    QString title() const { return m_title; }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString emptyText() const { return {}; }
    SniIconPixmaps iconPixmap() const { return m_pixmaps; }
    SniIconPixmaps noPixmaps() const { return {}; }
    SniToolTip toolTip() const;
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menuPath() const;
    QString label() const { return m_label; }
    QString labelGuide() const { return m_labelGuide; }
    uint orderingIndex() const { return 0; }

signals:
    // A click: `position` is where the host says it happened, in screen coordinates.
    void activated(QPoint position);
    void secondaryActivated(QPoint position);
    void contextMenuRequested(QPoint position);
    // The host's activation token for the window it is about to show, if it sends one.
    void activationTokenProvided(const QString &token);

    Q_SCRIPTABLE void NewTitle();
    Q_SCRIPTABLE void NewIcon();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewStatus(const QString &status);
    Q_SCRIPTABLE void XAyatanaNewLabel(const QString &label, const QString &guide);

public slots:
    Q_SCRIPTABLE void Activate(int x, int y);
    Q_SCRIPTABLE void SecondaryActivate(int x, int y);
    Q_SCRIPTABLE void ContextMenu(int x, int y);
    Q_SCRIPTABLE void Scroll(int delta, const QString &orientation);
    Q_SCRIPTABLE void ProvideXdgActivationToken(const QString &token);

private:
    void registerWithWatcher();

    QDBusConnection m_bus;
    QString m_service;
    DBusMenuExporter m_menu;
    QDBusServiceWatcher *m_watcher = nullptr;
    bool m_published = false;
    SniIconPixmaps m_pixmaps;
    QString m_title;
    QString m_toolTipTitle;
    QString m_toolTipText;
    QString m_label;
    QString m_labelGuide;
};

} // namespace corvella
