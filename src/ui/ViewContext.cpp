/*
 * Holds the shared pointers and the motion setting that the views read, and signals when they
 * change.
 */
#include "ui/ViewContext.h"

#include "session/AppState.h"
#include "session/RecordingTimer.h"

#include <QQmlEngine>

namespace corvella {

ViewContext &ViewContext::shared()
{
    static auto *session = new ViewContext;
    return *session;
}

ViewContext *ViewContext::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(&shared(), QJSEngine::CppOwnership);
    return &shared();
}

void ViewContext::install(AppState *appState, RecordingTimer *timer, Settings *settings)
{
    // All pointers are set before the one signal, so its handlers never see a mix of old and new
    // objects.
    m_appState = appState;
    m_timer = timer;
    // A plain pointer that does not turn null when its object dies, unlike the two above.
    m_settings = settings;
    emit changed();
}

void ViewContext::setReduceMotion(bool reduce)
{
    if (reduce == m_reduceMotion)
        return;
    m_reduceMotion = reduce;
    emit reduceMotionChanged();
}

} // namespace corvella
