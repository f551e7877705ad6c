#pragma once

#include <QtGlobal>

#include <csignal>
#include <sys/resource.h>

namespace corvella::test {

// Files may grow no further than `bytes` while it lives, as on a full disk: writes past it fail
// with EFBIG instead of raising SIGXFSZ. Restores the limit and the signal when it ends.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousSignal = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{rlim_t(bytes), m_previous.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousSignal);
    }

private:
    rlimit m_previous{};
    void (*m_previousSignal)(int) = nullptr;
};

} // namespace corvella::test
