/*
 * Gives C++ and QML the same session, created on first use and not deleted here, and announces
 * newly installed pointers with one signal.
 */
#include "ui/Session.h"

#include "session/AppState.h"
#include "session/RecordingTimer.h"

#include <QQmlEngine>

namespace corvella {

Session &Session::shared()
{
    static auto *session = new Session;
    return *session;
}

Session *Session::create(QQmlEngine *, QJSEngine *)
{
    // Without this the QML engine could take ownership and delete the shared object.
    QJSEngine::setObjectOwnership(&shared(), QJSEngine::CppOwnership);
    return &shared();
}

void Session::install(AppState *appState, RecordingTimer *timer, Settings *settings)
{
    m_appState = appState;
    m_timer = timer;
    m_settings = settings;
    emit changed();
}

} // namespace corvella
