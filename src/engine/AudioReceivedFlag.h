#pragma once

#include <mutex>

namespace corvella {

// Whether a source has delivered any audio yet: set by its first buffer and every one after.
class AudioReceivedFlag {
public:
    // Capture thread.
    void set()
    {
        std::lock_guard lock(m_lock);
        m_received = true;
    }
    // Any thread.
    bool received() const
    {
        std::lock_guard lock(m_lock);
        return m_received;
    }

private:
    mutable std::mutex m_lock;
    bool m_received = false;
};

} // namespace corvella
