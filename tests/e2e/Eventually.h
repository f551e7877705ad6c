#pragma once

#include <QDeadlineTimer>
#include <QThread>

#include <chrono>

namespace corvella::e2e {

// Polls `condition` every 50 ms until it holds; false when `timeout` passed first. The audio
// session runs in other processes and threads, so nothing here spins the event loop.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(15))
{
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

} // namespace corvella::e2e
