/*
 * Decides whether a quit happens at once or waits, for a limited time, until the recording is
 * finished. Both an explicit request and the closing of the last window end in requestQuit(), and
 * the stored task marks a quit that is already waiting.
 */
#include "app/QuitCoordinator.h"

#include "session/AppState.h"

#include <QTimer>

namespace corvella {

namespace {

// Returns when the recording has finished or `drainTime` has passed, whichever is first.
Task<void> finishWithin(QPointer<AppState> state, std::chrono::milliseconds drainTime)
{
    // The timer and the task both call done, so awaitCallback has to cope with a second call after
    // the first has ended the wait.
    co_await awaitCallback<void>([state, drainTime](const Completion<void> &done) {
        QTimer::singleShot(drainTime, [done] { done(); });
        (void)startTask([state, done]() -> Task<void> {
            try {
                if (state)
                    co_await state->finishRecordingBeforeQuit();
            } catch (...) {
                // A recording that fails to stop cleanly does not cancel the quit.
            }
            done();
        });
    });
}

} // namespace

QuitCoordinator::QuitCoordinator(AppState &appState, std::function<void()> quit, QObject *parent,
                                 std::chrono::milliseconds drainTime)
    : QObject(parent), m_appState(&appState), m_quit(std::move(quit)), m_drainTime(drainTime)
{
}

bool QuitCoordinator::shouldTerminateAfterLastWindowClosed() const
{
    // A recording that is already stopping does not count here; requestQuit() still waits for it.
    return !m_appState || !(m_appState->isRecording() || m_appState->isStartingRecording());
}

QuitCoordinator::Reply QuitCoordinator::requestQuit()
{
    // Further requests join the waiting quit, so m_quit is not called twice.
    if (m_pendingQuit)
        return Reply::terminateLater;
    if (!m_appState || !(m_appState->isRecording() || m_appState->isStartingRecording() ||
                         m_appState->isStoppingRecording())) {
        m_quit();
        return Reply::terminateNow;
    }
    // The coroutine holds weak pointers and a copy of the drain time, because this object may be
    // destroyed during the wait.
    QPointer<QuitCoordinator> self(this);
    QPointer<AppState> state = m_appState;
    m_pendingQuit = startTask([self, state, drainTime = m_drainTime]() -> Task<void> {
        co_await finishWithin(state, drainTime);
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
