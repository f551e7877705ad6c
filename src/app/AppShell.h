#pragma once

#include "app/CommandLine.h"
#include "app/QuitCoordinator.h"
#include "app/RecordingTray.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QUrl>

#include <functional>
#include <memory>

class QQmlEngine;

namespace corvella {

class AppState;
class RecordingTimer;

// The application's outermost structure: its windows by identifier, the File menu's recording
// command, the tray item while recording, and quitting. QML sees it as the `Shell` singleton of
// "Corvella.App". Main thread.
class AppShell : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        QString recordingCommandText READ recordingCommandText NOTIFY recordingCommandTextChanged)
    Q_PROPERTY(bool mainWindowFocused READ isMainWindowFocused NOTIFY mainWindowFocusedChanged)

public:
    AppShell(QQmlEngine &engine, AppState &appState, RecordingTimer &timer,
             std::function<void()> quit, QObject *parent = nullptr);
    ~AppShell() override;

    // Declares a window: `qml` is a Window component. A single window is shown again when it
    // is opened while open; "main" may be opened again after it was closed.
    void declareWindow(const QString &identifier, const QUrl &qml);
    // Opens (or brings forward) the window with that identifier; unknown ones do nothing.
    Q_INVOKABLE void openWindow(const QString &identifier);
    // The same, with the activation token of the launch or click that asked for it (an
    // XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID), so the window may take the focus.
    void openWindow(const QString &identifier, const QString &activationToken);
    // The settings window at its About tab.
    Q_INVOKABLE void openAbout();
    bool isMainWindowFocused() const;
    QQuickWindow *window(const QString &identifier) const;

    // "Stop Recording" while recording, "Start Recording" otherwise.
    static QString recordingCommandText(bool isRecording);
    QString recordingCommandText() const;
    Q_INVOKABLE void toggleRecording();
    // A recording command from outside or from a menu. Starting with nothing selected shows the
    // main window, whose status line asks for a source.
    void perform(RecordingVerb verb);

    Q_INVOKABLE void requestQuit();
    // Called by a window when it closes; it is destroyed, and when no window is left the
    // last-window rule applies.
    Q_INVOKABLE void windowClosed(QQuickWindow *window);
    // Whether closing the main window would leave a running recording with no way to stop it:
    // then the window minimises instead.
    Q_INVOKABLE bool closingMainWindowWouldStrandRecording() const;

    QuitCoordinator &quitCoordinator() { return m_quit; }
    RecordingTray &tray() { return m_tray; }

signals:
    void recordingCommandTextChanged();
    void mainWindowFocusedChanged();

private:
    struct DeclaredWindow {
        QUrl qml;
        QPointer<QQuickWindow> instance;
    };
    QQuickWindow *createWindow(const QUrl &qml);
    QQuickWindow *createPanel();
    bool hasOpenWindow() const;
    void recordingEnded();

    QQmlEngine &m_engine;
    QPointer<AppState> m_appState;
    QHash<QString, DeclaredWindow> m_windows;
    std::unique_ptr<QObject> m_shortcuts;
    QuitCoordinator m_quit;
    RecordingTray m_tray;
};

} // namespace corvella
