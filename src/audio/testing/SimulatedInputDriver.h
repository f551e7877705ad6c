#pragma once

#include "audio/InputDriver.h"

#include <atomic>
#include <functional>
#include <thread>

namespace corvella {

// A stand-in capture device for tests and demos: a thread of its own delivers blocks of a
// generated signal at the pace of the clock.
class SimulatedInputDriver : public InputDriver {
public:
    // Sample `frame` of `channel`, counting frames from the start of capture.
    using Signal = std::function<float(uint32_t channel, uint64_t frame)>;

    static constexpr uint32_t kBlockFrames = 480;

    SimulatedInputDriver(std::optional<AudioFormat> format, Signal signal);
    ~SimulatedInputDriver() override;

    // The next start fails with this error (once).
    void failNextStart(AudioError error);

    std::optional<AudioFormat> format() const override { return m_format; }
    std::optional<AudioError> start(CaptureCallback capture) override;
    void stop() override;

    bool isStarted() const { return m_running.load(); }

private:
    std::optional<AudioFormat> m_format;
    Signal m_signal;
    std::optional<AudioError> m_nextStartError;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
};

} // namespace corvella
