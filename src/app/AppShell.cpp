/*
 * Keeps a table of windows, creates each from its QML when first opened and destroys it when it
 * closes, and turns recording commands into calls on the application state. openWindow() and
 * windowClosed() are the two ends of a window's life. The last-window rule is applied through the
 * quit coordinator at two moments: when the last visible window closes, and when a recording that
 * outlived its windows ends. The state is held through a QPointer, so code here checks it for null
 * before use.
 */
#include "app/AppShell.h"

#include "app/UpdaterService.h"
#include "app/WindowActivation.h"
#include "session/AppState.h"
#include "session/RecordingTimer.h"
#include "ui/UpdaterLink.h"
#include "ui/WindowNavigator.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace corvella {

AppShell::AppShell(QQmlEngine &engine, AppState &appState, RecordingTimer &timer,
                   std::function<void()> quit, QObject *parent)
    : QObject(parent), m_engine(engine), m_appState(&appState), m_quit(appState, std::move(quit)),
      m_tray(
          appState, timer, [this] { return createPanel(); },
          [this](const QString &token) { openWindow(QStringLiteral("main"), token); })
{
    connect(&appState, &AppState::isRecordingChanged, this, &AppShell::recordingCommandTextChanged);
    // Queued: a stop passes from recording to stopping through a moment of neither.
    connect(
        &appState, &AppState::isBusyChanged, this,
        [this] {
            // Looked up again because the call is queued: by now another recording may have begun,
            // or the state may be gone.
            if (m_appState && !m_appState->isBusy())
                recordingEnded();
        },
        Qt::QueuedConnection);
    declareWindow(QStringLiteral("main"), QUrl(QStringLiteral("qrc:/Corvella/App/MainWindow.qml")));
    declareWindow(QStringLiteral("settings"),
                  QUrl(QStringLiteral("qrc:/Corvella/App/SettingsWindow.qml")));
    declareWindow(QStringLiteral("help"), QUrl(QStringLiteral("qrc:/Corvella/App/HelpWindow.qml")));
    declareWindow(QStringLiteral("onboarding"),
                  QUrl(QStringLiteral("qrc:/Corvella/App/OnboardingWindow.qml")));
    declareWindow(QStringLiteral("updates"),
                  QUrl(QStringLiteral("qrc:/Corvella/App/UpdateWindow.qml")));
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
            &AppShell::mainWindowFocusedChanged);
    UpdaterLink::shared().install(&UpdaterService::shared());
    connect(&UpdaterService::shared(), &UpdaterService::checkStarted, this,
            [this] { openWindow(QStringLiteral("updates")); });
    // The handler captures this object, which is why the destructor takes it back.
    WindowNavigator::shared().setHandler(
        [this](const QString &identifier) { openWindow(identifier); });
}

AppShell::~AppShell()
{
    // The navigator is shared and can outlive the shell; a handler left in place would call into a
    // destroyed object.
    WindowNavigator::shared().setHandler(nullptr);
    // Windows belong to C++ (see createWindow()), so the QML engine does not delete the ones still
    // open.
    for (auto &declared : m_windows) {
        if (declared.instance)
            delete declared.instance.data();
    }
}

void AppShell::declareWindow(const QString &identifier, const QUrl &qml)
{
    // Declaring an identifier again replaces its QML address but keeps a window that already
    // exists.
    m_windows[identifier].qml = qml;
}

QQuickWindow *AppShell::window(const QString &identifier) const
{
    // An unknown identifier yields a default entry, hence null, just like a window not yet
    // created.
    return m_windows.value(identifier).instance;
}

void AppShell::openWindow(const QString &identifier)
{
    openWindow(identifier, QString());
}

void AppShell::openWindow(const QString &identifier, const QString &activationToken)
{
    auto found = m_windows.find(identifier);
    if (found == m_windows.end())
        return;
    // The shortcuts are created with the first window opened. If that fails the pointer stays
    // null, so the next opening tries again.
    if (!m_shortcuts) {
        QQmlComponent component(&m_engine,
                                QUrl(QStringLiteral("qrc:/Corvella/App/AppShortcuts.qml")));
        m_shortcuts.reset(component.create());
        if (m_shortcuts)
            QQmlEngine::setObjectOwnership(m_shortcuts.get(), QQmlEngine::CppOwnership);
        else
            qWarning("%s", qPrintable(component.errorString()));
    }
    // An existing window is reused with its state; after a failed creation the entry stays null
    // and the next opening tries again.
    if (!found->instance)
        found->instance = createWindow(found->qml);
    QQuickWindow *window = found->instance;
    if (!window)
        return;
    // A minimised window comes back; only the window asked for comes to the front.
    window->showNormal();
    window->raise();
    WindowActivation::activate(*window, activationToken);
}

void AppShell::openAbout()
{
    openWindow(QStringLiteral("settings"));
    // Called by name because showAbout belongs to the QML window. The pointer is null if the
    // window could not be created.
    if (QQuickWindow *settings = window(QStringLiteral("settings")))
        QMetaObject::invokeMethod(settings, "showAbout");
}

bool AppShell::isMainWindowFocused() const
{
    // Without the null check, having no main window and no focused window would compare null with
    // null and report focus.
    QQuickWindow *main = window(QStringLiteral("main"));
    return main && QGuiApplication::focusWindow() == main;
}

QQuickWindow *AppShell::createWindow(const QUrl &qml)
{
    QQmlComponent component(&m_engine, qml);
    QObject *object = component.create();
    auto *window = qobject_cast<QQuickWindow *>(object);
    // Reached both when nothing was created and when the root object is not a window; deleting
    // null is harmless in the first case.
    if (!window) {
        qWarning("%s", qPrintable(component.errorString()));
        delete object;
        return nullptr;
    }
    // Keeps the QML garbage collector from destroying a window that C++ still points to.
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    return window;
}

QQuickWindow *AppShell::createPanel()
{
    return createWindow(QUrl(QStringLiteral("qrc:/Corvella/App/TrayPanel.qml")));
}

QString AppShell::recordingCommandText(bool isRecording)
{
    return isRecording ? tr("Stop Recording") : tr("Start Recording");
}

QString AppShell::recordingCommandText() const
{
    return recordingCommandText(m_appState && m_appState->isRecording());
}

void AppShell::toggleRecording()
{
    perform(RecordingVerb::toggle);
}

void AppShell::perform(RecordingVerb verb)
{
    if (!m_appState || verb == RecordingVerb::none)
        return;
    AppState &state = *m_appState;
    // Resolved first, so the rest handles only start and stop. A toggle while busy but not
    // recording becomes a start, which the busy check below drops.
    if (verb == RecordingVerb::toggle)
        verb = state.isRecording() ? RecordingVerb::stop : RecordingVerb::start;
    if (verb == RecordingVerb::stop) {
        if (state.isRecording())
            (void)state.stopRecording();
        return;
    }
    if (state.isBusy())
        return;
    // The main window is opened before the hint is flashed, so that there is a window to show it.
    if (state.selectedSources().isEmpty()) {
        openWindow(QStringLiteral("main"));
        state.flashSelectionHint();
        return;
    }
    (void)state.startRecording();
}

void AppShell::requestQuit()
{
    m_quit.requestQuit();
}

void AppShell::windowClosed(QQuickWindow *closed)
{
    for (auto &declared : m_windows) {
        // The entry is cleared first, so hasOpenWindow() no longer counts this window and a later
        // opening builds a new one. Deletion is deferred because the window is still running the
        // code that called here.
        if (declared.instance == closed) {
            declared.instance = nullptr;
            closed->deleteLater();
        }
    }
    if (!hasOpenWindow())
        m_quit.lastWindowClosed();
}

bool AppShell::closingMainWindowWouldStrandRecording() const
{
    return m_appState && m_appState->isBusy() && !RecordingTray::isHostAvailable();
}

bool AppShell::hasOpenWindow() const
{
    for (const auto &declared : m_windows) {
        // A window that exists but is hidden does not keep the application open.
        if (declared.instance && declared.instance->isVisible())
            return true;
    }
    return false;
}

// A recording that went on after its windows closed: the last-window rule applies now, unless
// the recording failed, which the main window then says.
void AppShell::recordingEnded()
{
    // A pending quit ends the application by itself, so no window should appear and no further
    // request is needed.
    if (hasOpenWindow() || m_quit.isWaitingToQuit())
        return;
    if (m_appState && m_appState->errorMessage())
        openWindow(QStringLiteral("main"));
    else
        m_quit.lastWindowClosed();
}

} // namespace corvella
