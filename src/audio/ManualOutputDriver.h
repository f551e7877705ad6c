#pragma once

#include "audio/OutputDriver.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

namespace corvella {

// An output that renders only when asked: tests and offline rendering pull frames synchronously,
// as fast as they like, on their own thread (which is then the render thread).
class ManualOutputDriver : public OutputDriver {
public:
    std::optional<AudioError> start(const AudioFormat &format, RenderCallback render,
                                    ChangeCallback configurationChanged) override;
    void stop() override;

    // The next start fails with this error (once).
    void failNextStart(AudioError error);

    bool isStarted() const;
    // The format of the last start.
    std::optional<AudioFormat> format() const;

    // Renders `frames` frames into the caller's channel buffers; silence when not started.
    // `cycleTime` as a graph's clock would tell it (see RenderCallback). Allocates nothing. The
    // caller's thread becomes the render thread for the call.
    void pull(float *const *channels, uint32_t frames,
              std::optional<int64_t> cycleTime = std::nullopt);

    // Renders and returns `frames` frames per channel (allocates).
    std::vector<std::vector<float>> pull(uint32_t frames,
                                         std::optional<int64_t> cycleTime = std::nullopt);

    // Reports a change of output, as a device switch would. Any thread but a pulling one.
    void simulateConfigurationChange();

private:
    mutable std::mutex m_mutex; // guards everything but the render call
    std::optional<AudioFormat> m_format;
    RenderCallback m_render;
    ChangeCallback m_changed;
    std::optional<AudioError> m_nextStartError;
    std::atomic<bool> m_started{false};
    std::atomic<uint32_t> m_channels{0};
    // Set during a pull, so that stop can wait for a pull in progress to end without the pull
    // taking a lock.
    std::atomic<bool> m_pulling{false};
};

} // namespace corvella
