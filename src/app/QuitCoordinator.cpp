#include "app/QuitCoordinator.h"

#include "session/AppState.h"

namespace corvella {

QuitCoordinator::QuitCoordinator(AppState &appState, std::function<void()> quit, QObject *parent)
    : QObject(parent), m_appState(&appState), m_quit(std::move(quit))
{
}

bool QuitCoordinator::shouldTerminateAfterLastWindowClosed() const
{
    return !m_appState || !(m_appState->isRecording() || m_appState->isStartingRecording());
}

QuitCoordinator::Reply QuitCoordinator::requestQuit()
{
    if (m_pendingQuit)
        return Reply::terminateLater;
    if (!m_appState || !(m_appState->isRecording() || m_appState->isStartingRecording() ||
                         m_appState->isStoppingRecording())) {
        m_quit();
        return Reply::terminateNow;
    }
    QPointer<QuitCoordinator> self(this);
    QPointer<AppState> state = m_appState;
    m_pendingQuit = startTask([self, state]() -> Task<void> {
        try {
            if (state)
                co_await state->finishRecordingBeforeQuit();
        } catch (...) {
            // A recording that fails to stop cleanly does not cancel the quit.
        }
        if (self)
            self->m_quit();
    });
    return Reply::terminateLater;
}

void QuitCoordinator::lastWindowClosed()
{
    if (shouldTerminateAfterLastWindowClosed())
        requestQuit();
}

} // namespace corvella
