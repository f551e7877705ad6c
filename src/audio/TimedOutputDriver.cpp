/*
 * Runs a render callback on a worker thread that writes into scratch buffers and keeps nothing.
 * start() launches the thread, while stop() and the destructor clear the shared flag and join it,
 * so the thread never outlives the object it reads.
 */
#include "audio/TimedOutputDriver.h"

#include <chrono>
#include <vector>

namespace corvella {

TimedOutputDriver::~TimedOutputDriver()
{
    stop();
}

std::optional<AudioError> TimedOutputDriver::start(const AudioFormat &format, RenderCallback render,
                                                   ChangeCallback)
{
    // Assigning to a std::thread that is still joinable terminates the program, so an earlier run
    // is joined first.
    stop();
    m_running.store(true);
    m_thread = std::thread([this, format, render = std::move(render)] {
        std::vector<std::vector<float>> buffers(format.channelCount(),
                                                std::vector<float>(kBlockFrames));
        std::vector<float *> pointers;
        pointers.reserve(buffers.size());
        for (auto &b : buffers)
            pointers.push_back(b.data());
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(kBlockFrames / format.sampleRate()));
        auto next = std::chrono::steady_clock::now();
        while (m_running.load()) {
            render(pointers.data(), kBlockFrames, std::nullopt);
            // Advancing from the previous deadline rather than from now keeps the time spent in
            // render from adding up as drift.
            next += period;
            // After a long stall start afresh instead of rendering a burst to catch up.
            if (std::chrono::steady_clock::now() - next > period * 8)
                next = std::chrono::steady_clock::now();
            std::this_thread::sleep_until(next);
        }
    });
    return std::nullopt;
}

void TimedOutputDriver::stop()
{
    m_running.store(false);
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace corvella
