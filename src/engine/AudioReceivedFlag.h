#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace corvella {

// Whether a source has delivered any audio yet, and where in the recording (in frames of the
// mix written so far) its latest buffer arrived: set by every buffer. Also whether its capture
// failed for good, so it counts as stopped however near the end that was. Lock-free.
class AudioReceivedFlag {
public:
    // Capture thread.
    void set(uint64_t mixFrame = 0) { m_lastMixFrame.store(int64_t(mixFrame)); }
    // Any thread.
    bool received() const { return m_lastMixFrame.load() >= 0; }
    std::optional<uint64_t> lastMixFrame() const
    {
        const int64_t frame = m_lastMixFrame.load();
        return frame >= 0 ? std::optional(uint64_t(frame)) : std::nullopt;
    }
    // Any thread.
    void markFailed() { m_failed.store(true); }
    bool failed() const { return m_failed.load(); }

private:
    std::atomic<int64_t> m_lastMixFrame{-1};
    std::atomic<bool> m_failed{false};
};

} // namespace corvella
