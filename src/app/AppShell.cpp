#include "app/AppShell.h"

#include "app/UpdaterService.h"
#include "capture/Workspace.h"
#include "session/AppState.h"
#include "session/RecordingTimer.h"
#include "ui/UpdaterLink.h"
#include "ui/WindowNavigator.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace corvella {

AppShell::AppShell(QQmlEngine &engine, AppState &appState, RecordingTimer &timer,
                   std::function<void()> quit, QObject *parent)
    : QObject(parent), m_engine(engine), m_appState(&appState), m_quit(appState, std::move(quit)),
      m_tray(
          appState, timer, [this] { return createPanel(); },
          [this] { openWindow(QStringLiteral("main")); })
{
    connect(&appState, &AppState::isRecordingChanged, this, &AppShell::recordingCommandTextChanged);
    declareWindow(QStringLiteral("main"), QUrl(QStringLiteral("qrc:/corvella/app/MainWindow.qml")));
    declareWindow(QStringLiteral("settings"),
                  QUrl(QStringLiteral("qrc:/corvella/app/SettingsWindow.qml")));
    declareWindow(QStringLiteral("help"), QUrl(QStringLiteral("qrc:/corvella/app/HelpWindow.qml")));
    declareWindow(QStringLiteral("onboarding"),
                  QUrl(QStringLiteral("qrc:/corvella/app/OnboardingWindow.qml")));
    declareWindow(QStringLiteral("updates"),
                  QUrl(QStringLiteral("qrc:/corvella/app/UpdateWindow.qml")));
    UpdaterLink::shared().install(&UpdaterService::shared());
    connect(&UpdaterService::shared(), &UpdaterService::checkStarted, this,
            [this] { openWindow(QStringLiteral("updates")); });
    WindowNavigator::shared().setHandler(
        [this](const QString &identifier) { openWindow(identifier); });
}

AppShell::~AppShell()
{
    WindowNavigator::shared().setHandler(nullptr);
    for (auto &declared : m_windows) {
        if (declared.instance)
            delete declared.instance.data();
    }
}

void AppShell::declareWindow(const QString &identifier, const QUrl &qml)
{
    m_windows[identifier].qml = qml;
}

QQuickWindow *AppShell::window(const QString &identifier) const
{
    return m_windows.value(identifier).instance;
}

void AppShell::openWindow(const QString &identifier)
{
    auto found = m_windows.find(identifier);
    if (found == m_windows.end())
        return;
    if (!found->instance)
        found->instance = createWindow(found->qml);
    QQuickWindow *window = found->instance;
    if (!window)
        return;
    window->show();
    window->raise();
    window->requestActivate();
    if (auto workspace = defaultWorkspace())
        workspace->activateThisApplication();
}

QQuickWindow *AppShell::createWindow(const QUrl &qml)
{
    QQmlComponent component(&m_engine, qml);
    QObject *object = component.create();
    auto *window = qobject_cast<QQuickWindow *>(object);
    if (!window) {
        qWarning("%s", qPrintable(component.errorString()));
        delete object;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    return window;
}

QQuickWindow *AppShell::createPanel()
{
    return createWindow(QUrl(QStringLiteral("qrc:/corvella/app/TrayPanel.qml")));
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
    if (verb == RecordingVerb::toggle)
        verb = state.isRecording() ? RecordingVerb::stop : RecordingVerb::start;
    if (verb == RecordingVerb::stop) {
        if (state.isRecording())
            (void)state.stopRecording();
        return;
    }
    if (state.isBusy())
        return;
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
        if (declared.instance == closed) {
            declared.instance = nullptr;
            closed->deleteLater();
        }
    }
    for (const auto &declared : std::as_const(m_windows)) {
        if (declared.instance && declared.instance->isVisible())
            return;
    }
    m_quit.lastWindowClosed();
}

} // namespace corvella
