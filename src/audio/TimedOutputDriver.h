#pragma once

#include "audio/OutputDriver.h"

#include <atomic>
#include <thread>

namespace corvella {

// An output without a device: a thread of its own renders a block every block period, at the
// pace of the steady clock, and drops the result. It lets an engine run where no sound output
// exists (tests, a demo without PipeWire).
class TimedOutputDriver : public OutputDriver {
public:
    static constexpr uint32_t kBlockFrames = 1024;

    ~TimedOutputDriver() override;

    std::optional<AudioError> start(const AudioFormat &format, RenderCallback render,
                                    ChangeCallback configurationChanged) override;
    void stop() override;

private:
    std::thread m_thread;
    std::atomic<bool> m_running{false};
};

} // namespace corvella
