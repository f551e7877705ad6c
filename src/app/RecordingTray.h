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

// The tray item of a running recording: the record symbol, with the elapsed time in its tooltip
// and accessible text. It exists exactly while a recording runs; activating it opens the panel
// with the time, the master level, a way back to the main window and the stop button.
// Main thread.
class RecordingTray : public QObject {
    Q_OBJECT

public:
    using PanelFactory = std::function<QQuickWindow *()>;

    RecordingTray(AppState &appState, RecordingTimer &timer, PanelFactory makePanel,
                  std::function<void()> openMainWindow, QObject *parent = nullptr);
    ~RecordingTray() override;

    bool isShown() const;
    // Whether the desktop shows tray items at all (a StatusNotifier host or a system tray).
    static bool isHostAvailable();
    QQuickWindow *panel() const { return m_panel; }
    // The item's menu and tooltip while it is shown (tests; hosts that offer only a menu).
    QMenu *menu() const { return m_menu.get(); }
    QString toolTip() const;
    void togglePanel();

    // "Corvella Record, recording, " + the compact elapsed time.
    static QString accessibleLabel(const QString &compactClockText);

private:
    void follow();
    void updateText();
    void placePanel();

    QPointer<AppState> m_appState;
    QPointer<RecordingTimer> m_timer;
    PanelFactory m_makePanel;
    std::function<void()> m_openMainWindow;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    QPointer<QQuickWindow> m_panel;
};

} // namespace corvella
