#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace corvella {

class AppState;
class RecordingTimer;
class StatusNotifierItem;

// The tray item of a running recording: the record symbol with the elapsed time as its label
// (on hosts that draw one), title and tooltip, and a menu to open the main window or stop. It
// exists exactly while a recording runs. Where the desktop runs a StatusNotifierWatcher it is
// the application's own StatusNotifierItem; activating it opens the main window and its second
// action the panel with the time, the master level and the stop button. On a legacy system tray
// it is Qt's tray icon, whose click opens the panel. Main thread.
class RecordingTray : public QObject {
    Q_OBJECT

public:
    using PanelFactory = std::function<QQuickWindow *()>;
    // Opens the main window in front; the host's activation token, when it sent one, lets the
    // window come forward where the compositor prevents focus stealing.
    using WindowOpener = std::function<void(const QString &activationToken)>;

    RecordingTray(AppState &appState, RecordingTimer &timer, PanelFactory makePanel,
                  WindowOpener openMainWindow, QObject *parent = nullptr);
    ~RecordingTray() override;

    bool isShown() const;
    // Whether the desktop shows tray items at all (a StatusNotifier host or a system tray).
    static bool isHostAvailable();
    QQuickWindow *panel() const { return m_panel; }
    // The legacy tray icon's menu and the item's tooltip while it is shown (tests).
    QMenu *menu() const { return m_menu.get(); }
    QString toolTip() const;
    // Shows the panel, or hides it when shown; `anchor` is where the host was clicked, if known.
    void togglePanel(QPoint anchor = {});

    // "Corvella Record, recording, " + the compact elapsed time.
    static QString accessibleLabel(const QString &compactClockText);
    // As wide as `label` can get while its digits count up: every digit becomes a 0.
    static QString labelGuide(const QString &label);

private:
    void follow();
    void remove();
    void showStatusNotifierItem();
    void showTrayIcon();
    void openMainWindow();
    void stop();
    void updateText();
    void placePanel(QPoint anchor);

    QPointer<AppState> m_appState;
    QPointer<RecordingTimer> m_timer;
    PanelFactory m_makePanel;
    WindowOpener m_openMainWindow;
    std::unique_ptr<StatusNotifierItem> m_item;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    QString m_activationToken;
    QPointer<QQuickWindow> m_panel;
};

} // namespace corvella
