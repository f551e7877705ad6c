#include "support/Task.h"

#include "support/BackgroundJob.h"

#include <QThreadPool>
#include <QTimer>

namespace corvella::detail {

namespace {

// One sleep of one task. It owns itself: the wake-up deletes it from the event loop.
struct Sleep {
    QTimer timer;
    bool woken = false;
    std::coroutine_handle<> handle;
    bool *completed = nullptr;
    std::weak_ptr<TaskStateBase> state;
};

void wake(Sleep *sleep, bool finished)
{
    if (std::exchange(sleep->woken, true))
        return;
    sleep->timer.stop();
    if (auto state = sleep->state.lock())
        state->wakeSleep = nullptr;
    *sleep->completed = finished;
    // Resume from the event loop, never inside `cancel()`: the canceller may be a destructor.
    MainThread::post([sleep] {
        auto handle = sleep->handle;
        delete sleep;
        handle.resume();
    });
}

} // namespace

void startSleep(std::chrono::milliseconds duration, std::coroutine_handle<> handle,
                const std::shared_ptr<TaskStateBase> &state, bool *completed)
{
    auto *sleep = new Sleep;
    sleep->handle = handle;
    sleep->completed = completed;
    sleep->state = state;
    sleep->timer.setSingleShot(true);
    sleep->timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sleep->timer, &QTimer::timeout, [sleep] { wake(sleep, true); });
    state->wakeSleep = [sleep] { wake(sleep, false); };
    sleep->timer.start(duration);
}

void startBackgroundJob(std::function<void()> job)
{
    corvella::startBackgroundJob(*QThreadPool::globalInstance(), std::move(job),
                                 QThread::HighPriority);
}

} // namespace corvella::detail
