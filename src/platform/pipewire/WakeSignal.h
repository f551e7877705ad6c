#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace corvella {

// Wakes one waiting thread from a real-time thread: signal() is one write to an eventfd, with
// no lock and no allocation, and never blocks. Signals that come while nobody waits are kept
// until the next wait.
class WakeSignal {
public:
    WakeSignal() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~WakeSignal()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WakeSignal(const WakeSignal &) = delete;
    WakeSignal &operator=(const WakeSignal &) = delete;

    // Any thread, real-time ones included.
    void signal() const
    {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_fd, &one, sizeof(one));
    }

    // Waits until signalled or the timeout passes, and takes the signals. The waiting thread.
    void wait(std::chrono::milliseconds timeout) const
    {
        pollfd descriptor{m_fd, POLLIN, 0};
        if (::poll(&descriptor, 1, int(timeout.count())) > 0) {
            uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(m_fd, &count, sizeof(count));
        }
    }

private:
    int m_fd;
};

} // namespace corvella
