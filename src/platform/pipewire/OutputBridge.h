#pragma once

#include "audio/OutputDriver.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace corvella {

// Renders an output's graph on a thread of its own, at the pace of the monotonic clock, while the
// stream that rendered it is gone (the audio service went away): the graph's timeline goes on
// from where the stream left it, so a recording keeps its length, and its sources' absence is
// silence of the right length. The next stream's data thread takes over through `mayRender`; if
// none has by the deadline, the bridge ends and says so.
class OutputBridge {
public:
    static constexpr uint32_t kBlockFrames = 256;

    ~OutputBridge();

    // Starts rendering from `fromNs` (monotonic ns: where the last cycle ended; 0 or long past:
    // now) until a stream takes over or `deadline` passes, when `expired` runs on the bridge's
    // thread. Not while it runs; not from the render callback.
    void start(const OutputDriver::RenderCallback *render, uint32_t channels, double rate,
               int64_t fromNs, std::chrono::steady_clock::time_point deadline,
               std::function<void()> expired);
    // Ends the bridge and waits for its thread; returns where its timeline ended (monotonic ns),
    // 0 if it was not bridging. Not from the bridge's thread.
    int64_t stop();

    bool isBridging() const { return m_state.load(std::memory_order_acquire) != State::idle; }

    // A stream's data thread, before it renders the cycle beginning at `cycleNs` (0: unknown):
    // whether it may. While the bridge runs, the first call asks it to render up to the cycle
    // and hand over, and this and later cycles stay silent until it has. Never blocks.
    bool mayRender(int64_t cycleNs);

private:
    enum class State { idle, bridging, handingOver, expired };

    void run(std::chrono::steady_clock::time_point deadline);
    void renderUntil(int64_t untilNs);
    int64_t positionNs() const;

    const OutputDriver::RenderCallback *m_render = nullptr;
    double m_rate = 48000;
    int64_t m_fromNs = 0;
    uint64_t m_rendered = 0;
    std::vector<std::vector<float>> m_buffers;
    std::vector<float *> m_pointers;
    std::function<void()> m_expired;
    std::atomic<State> m_state{State::idle};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<int64_t> m_handOverNs{0};
    std::thread m_thread;
};

} // namespace corvella
