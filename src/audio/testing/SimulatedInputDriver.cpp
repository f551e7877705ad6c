/*
 * Generates blocks of samples on a worker thread and passes them to a capture callback. start()
 * checks for a queued error, then for a missing format, and only then replaces a running thread;
 * stop() and the destructor clear the shared flag and join.
 */
#include "audio/testing/SimulatedInputDriver.h"

#include <chrono>
#include <vector>

namespace corvella {

SimulatedInputDriver::SimulatedInputDriver(std::optional<AudioFormat> format, Signal signal)
    : m_format(format), m_signal(std::move(signal))
{
}

SimulatedInputDriver::~SimulatedInputDriver()
{
    stop();
}

void SimulatedInputDriver::failNextStart(AudioError error)
{
    m_nextStartError = std::move(error);
}

std::optional<AudioError> SimulatedInputDriver::start(CaptureCallback capture)
{
    // Taking the error out empties the slot, so it fails one start only. Neither early return
    // stops a capture already running.
    if (m_nextStartError)
        return std::exchange(m_nextStartError, std::nullopt);
    if (!m_format)
        return AudioError(-10851, QStringLiteral("the device has no usable format"));
    stop();
    m_running.store(true);
    m_thread = std::thread([this, capture = std::move(capture), format = *m_format] {
        const uint32_t channels = format.channelCount();
        std::vector<std::vector<float>> blocks(channels, std::vector<float>(kBlockFrames));
        std::vector<const float *> pointers;
        pointers.reserve(blocks.size());
        for (auto &b : blocks)
            pointers.push_back(b.data());
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(kBlockFrames / format.sampleRate()));
        auto next = std::chrono::steady_clock::now();
        // Local to the thread, so each start counts from zero again.
        uint64_t frame = 0;
        while (m_running.load()) {
            for (uint32_t c = 0; c < channels; ++c)
                for (uint32_t i = 0; i < kBlockFrames; ++i)
                    blocks[c][i] = m_signal ? m_signal(c, frame + i) : 0.0f;
            frame += kBlockFrames;
            capture(pointers.data(), kBlockFrames, std::nullopt, 0);
            // After a stall the overdue blocks are delivered back to back until the deadline is in
            // the future again, so no frames are skipped.
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
    return std::nullopt;
}

void SimulatedInputDriver::stop()
{
    // The flag has to be cleared before the join, or the loop would not end.
    m_running.store(false);
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace corvella
