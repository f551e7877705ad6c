/*
 * Renders on the caller's thread whenever pull is called, through the callback given to start.
 * Control calls take the mutex, while the buffer-filling pull takes none and is kept apart from
 * them by two atomics. start and stop clear m_started, wait for m_pulling to fall, and only then
 * touch the callbacks.
 */
#include "audio/ManualOutputDriver.h"

#include <cstring>
#include <thread>

namespace corvella {

std::optional<AudioError> ManualOutputDriver::start(const AudioFormat &format,
                                                    RenderCallback render,
                                                    ChangeCallback configurationChanged)
{
    std::lock_guard lock(m_mutex);
    // A prepared failure is used up here, before anything changes, so an output already started
    // keeps running.
    if (m_nextStartError)
        return std::exchange(m_nextStartError, std::nullopt);
    m_started.store(false);
    while (m_pulling.load())
        std::this_thread::yield();
    m_format = format;
    m_channels.store(format.channelCount());
    m_render = std::move(render);
    m_changed = std::move(configurationChanged);
    m_started.store(true);
    return std::nullopt;
}

void ManualOutputDriver::stop()
{
    std::lock_guard lock(m_mutex);
    m_started.store(false);
    // pull sets m_pulling before it reads m_started, the reverse of the order here, so either it
    // sees the stop or this loop sees the pull. Calling stop from within the render callback would
    // wait forever.
    while (m_pulling.load())
        std::this_thread::yield();
    m_render = nullptr;
    m_changed = nullptr;
}

void ManualOutputDriver::failNextStart(AudioError error)
{
    std::lock_guard lock(m_mutex);
    m_nextStartError = std::move(error);
}

bool ManualOutputDriver::isStarted() const
{
    return m_started.load();
}

std::optional<AudioFormat> ManualOutputDriver::format() const
{
    std::lock_guard lock(m_mutex);
    return m_format;
}

void ManualOutputDriver::pull(float *const *channels, uint32_t frames,
                              std::optional<int64_t> cycleTime)
{
    m_pulling.store(true);
    if (m_started.load())
        m_render(channels, frames, cycleTime);
    else
        for (uint32_t c = 0; c < m_channels.load(); ++c)
            std::memset(channels[c], 0, frames * sizeof(float));
    m_pulling.store(false);
}

std::vector<std::vector<float>> ManualOutputDriver::pull(uint32_t frames,
                                                         std::optional<int64_t> cycleTime)
{
    const auto f = format();
    // Before the first start there is no format: two channels come back, silent because the
    // vectors begin as zeros.
    const uint32_t count = f ? f->channelCount() : 2;
    std::vector<std::vector<float>> out(count, std::vector<float>(frames));
    std::vector<float *> pointers;
    pointers.reserve(out.size());
    for (auto &channel : out)
        pointers.push_back(channel.data());
    pull(pointers.data(), frames, cycleTime);
    return out;
}

void ManualOutputDriver::simulateConfigurationChange()
{
    ChangeCallback changed;
    {
        std::lock_guard lock(m_mutex);
        // Copied so that it runs without the mutex, which start and stop take; the callback may
        // call them.
        changed = m_changed;
    }
    if (changed)
        changed();
}

} // namespace corvella
