#pragma once

// The one asynchronous mechanism of the program: C++20 coroutines that run on the main thread.
//
//   Task<QUrl> AppState::stopRecording() { ... co_await sleepFor(10ms); ... co_return url; }
//
// - A task starts running as soon as its coroutine is called and runs on the main thread up to its
//   first suspension; every resumption happens on the main thread as well.
// - `co_await task` waits for another task and yields its result (or rethrows its exception).
//   Any number of tasks may await the same task; each gets a copy of the result.
// - `co_await sleepFor(d)` sleeps on a Qt timer; it yields false when the task was cancelled
//   (at once if it already was, or as soon as `cancel()` is called during the sleep).
// - `co_await runInBackground(f)` runs f on the thread pool and resumes with its result.
// - `co_await awaitCallback<T>(start)` hands `start` a `Completion<T>` that may be called once
//   from any thread; the task resumes on the main thread with the value or the exception.
// - Cancellation is a flag: only sleeps end early; code checks `co_await currentTaskCancelled()`.
//   Cancelling a task that waits for another task cancels that one too (as for a plain call).
// - A coroutine lambda must not be called directly when it captures anything: the closure dies
//   at the end of the statement. Wrap it: `startTask([this] () -> Task<> { ... })`.
// - Dropping a Task handle does not stop the coroutine: it runs to its end, as a detached task.
//
// All of it is main-thread only, except `Completion` and the background job itself.

#include "support/MainThread.h"

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvella {

namespace detail {

struct TaskStateBase {
    bool done = false;
    bool cancelled = false;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> continuations;
    std::function<void()> wakeSleep;       // set while the task sleeps
    std::weak_ptr<TaskStateBase> awaiting; // the task this one waits for, if any

    // Cancelling a task also cancels the task it is waiting for, as a call would be cancelled.
    void cancel()
    {
        if (std::exchange(cancelled, true))
            return;
        if (auto wake = std::exchange(wakeSleep, nullptr))
            wake();
        if (auto inner = awaiting.lock())
            inner->cancel();
    }

    void complete()
    {
        done = true;
        wakeSleep = nullptr;
        auto waiting = std::move(continuations);
        continuations.clear();
        for (auto handle : waiting)
            handle.resume();
    }
};

template <typename T> struct TaskState : TaskStateBase {
    std::optional<T> value;
};

template <> struct TaskState<void> : TaskStateBase {
};

// A promise gives awaiters access to the state of the task that awaits.
template <typename P>
concept TaskPromise = requires(P &p)
{
    p.state->cancelled;
};

void startSleep(std::chrono::milliseconds duration, std::coroutine_handle<> handle,
                const std::shared_ptr<TaskStateBase> &state, bool *completed);
void startBackgroundJob(std::function<void()> job);

} // namespace detail

template <typename T = void> class Task;

namespace detail {

template <typename T> struct PromiseBase {
    std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();

    std::suspend_never initial_suspend() noexcept { return {}; }

    // The task completes at its final suspension point: waiting tasks resume from there, and the
    // frame is then destroyed by the coroutine machinery itself.
    struct FinalAwaiter {
        std::shared_ptr<TaskStateBase> state;
        bool await_ready() noexcept
        {
            state->complete();
            return true;
        }
        void await_suspend(std::coroutine_handle<>) noexcept {}
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {state}; }

    void unhandled_exception() { state->error = std::current_exception(); }
};

// A coroutine returns either a value or nothing.
template <typename T> struct Promise : PromiseBase<T> {
    template <typename U> void return_value(U &&value)
    {
        this->state->value.emplace(std::forward<U>(value));
    }
};

template <> struct Promise<void> : PromiseBase<void> {
    void return_void() {}
};

} // namespace detail

template <typename T> class [[nodiscard]] Task {
public:
    struct promise_type : detail::Promise<T> {
        Task get_return_object() { return Task(this->state); }
    };

    Task() = default;

    bool isValid() const { return m_state != nullptr; }
    bool isDone() const { return m_state && m_state->done; }
    bool isCancelled() const { return m_state && m_state->cancelled; }

    // Sets the cancellation flag and wakes a sleep in progress. Main thread.
    void cancel() const
    {
        if (m_state)
            m_state->cancel();
    }

    bool await_ready() const { return m_state->done; }
    template <typename P> void await_suspend(std::coroutine_handle<P> handle) const
    {
        m_state->continuations.push_back(handle);
        if constexpr (detail::TaskPromise<P>) {
            handle.promise().state->awaiting = m_state;
            if (handle.promise().state->cancelled)
                m_state->cancel();
        }
    }
    T await_resume() const
    {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<T>)
            return *m_state->value;
    }

private:
    explicit Task(std::shared_ptr<detail::TaskState<T>> state) : m_state(std::move(state)) {}
    std::shared_ptr<detail::TaskState<T>> m_state;
};

// `co_await sleepFor(d)`: true when the full time passed, false when the task was cancelled.
struct sleepFor {
    explicit sleepFor(std::chrono::milliseconds duration) : m_duration(duration) {}

    bool await_ready() const { return false; }
    template <detail::TaskPromise P> bool await_suspend(std::coroutine_handle<P> handle)
    {
        auto state = handle.promise().state;
        if (state->cancelled) {
            m_completed = false;
            return false;
        }
        detail::startSleep(m_duration, handle, state, &m_completed);
        return true;
    }
    bool await_resume() const { return m_completed; }

private:
    std::chrono::milliseconds m_duration;
    bool m_completed = false;
};

// `co_await currentTaskCancelled()`: whether `cancel()` was called on the running task.
struct currentTaskCancelled {
    bool await_ready() const { return false; }
    template <detail::TaskPromise P> bool await_suspend(std::coroutine_handle<P> handle)
    {
        m_cancelled = handle.promise().state->cancelled;
        return false;
    }
    bool await_resume() const { return m_cancelled; }

private:
    bool m_cancelled = false;
};

// Delivers the outcome of an operation that finishes on another thread. Call it once, from any
// thread; later calls are ignored.
template <typename T> class Completion {
public:
    template <typename U = T> void operator()(U &&value) const requires(!std::is_void_v<T>)
    {
        if (claim()) {
            m_shared->value.emplace(std::forward<U>(value));
            resume();
        }
    }
    void operator()() const requires std::is_void_v<T>
    {
        if (claim())
            resume();
    }
    void fail(const std::exception_ptr &error) const
    {
        if (claim()) {
            m_shared->error = error;
            resume();
        }
    }

    struct Shared {
        std::mutex lock;
        bool claimed = false;
        std::coroutine_handle<> handle;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
        std::exception_ptr error;
    };
    explicit Completion(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

private:
    bool claim() const
    {
        std::lock_guard guard(m_shared->lock);
        return !std::exchange(m_shared->claimed, true);
    }
    void resume() const
    {
        auto handle = m_shared->handle;
        MainThread::post([handle] { handle.resume(); });
    }
    std::shared_ptr<Shared> m_shared;
};

template <typename T, typename Start> struct CallbackAwaiter {
    Start start;
    std::shared_ptr<typename Completion<T>::Shared> shared =
        std::make_shared<typename Completion<T>::Shared>();

    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        shared->handle = handle;
        start(Completion<T>(shared));
    }
    T await_resume()
    {
        if (shared->error)
            std::rethrow_exception(shared->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*shared->value);
    }
};

// `co_await awaitCallback<T>([](Completion<T> done) { ... done(value); })`. Main thread.
template <typename T, typename Start> CallbackAwaiter<T, Start> awaitCallback(Start start)
{
    return CallbackAwaiter<T, Start>{std::move(start)};
}

// `co_await runInBackground([] { return work(); })` runs the job on Qt's global thread pool at
// high (user-initiated) priority and resumes on the main thread with its result or exception.
template <typename F> auto runInBackground(F job)
{
    using R = std::invoke_result_t<F &>;
    return awaitCallback<R>([job = std::move(job)](Completion<R> done) mutable {
        detail::startBackgroundJob([job = std::move(job), done]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    job();
                    done();
                } else {
                    done(job());
                }
            } catch (...) {
                done.fail(std::current_exception());
            }
        });
    });
}

// Starts a task from a callable that returns a Task, keeping the callable (and its captures) alive
// for as long as the task runs. Use it instead of calling a capturing coroutine lambda directly.
template <typename F> auto startTask(F job) -> std::invoke_result_t<F &>
{
    using TaskType = std::invoke_result_t<F &>;
    if constexpr (std::is_same_v<TaskType, Task<void>>)
        co_await job();
    else
        co_return co_await job();
}

} // namespace corvella
