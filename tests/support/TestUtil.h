#pragma once

#include "support/Task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <stdexcept>

namespace corvella::test {

// Runs the main event loop until `condition` holds; false when `timeout` passed first.
inline bool spinUntil(const std::function<bool()> &condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Runs the main event loop for about `duration`.
inline void spinFor(std::chrono::milliseconds duration)
{
    QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// Runs the event loop until the task is done and returns its result (rethrowing its error).
template <typename T>
T waitFor(const Task<T> &task, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    if (!spinUntil([&] { return task.isDone(); }, timeout))
        throw std::runtime_error("task did not finish in time");
    struct Result {
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        std::exception_ptr error;
    };
    auto result = std::make_shared<Result>();
    auto reader = [](Task<T> t, std::shared_ptr<Result> out) -> Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await t;
                out->value = true;
            } else {
                out->value = co_await t;
            }
        } catch (...) {
            out->error = std::current_exception();
        }
    };
    (void)reader(task, result); // completes synchronously: the task is already done
    if (result->error)
        std::rethrow_exception(result->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result->value);
}

} // namespace corvella::test
