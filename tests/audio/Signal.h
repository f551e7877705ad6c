#pragma once

#include "audio/AudioFormat.h"
#include "audio/PcmBuffer.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

namespace corvella::test {

// The amplitude of the `frequency` component of `samples` (Goertzel), for a whole number of
// periods or a long enough stretch.
inline double toneAmplitude(const float *samples, size_t count, double frequency, double rate)
{
    const double w = 2 * std::numbers::pi * frequency / rate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < count; ++i) {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(count);
}

inline double decibels(double ratio)
{
    return 20 * std::log10(ratio);
}

// A buffer in the standard layout holding a sine on every channel.
inline std::shared_ptr<PcmBuffer> toneBuffer(double rate, uint32_t channels, uint32_t frames,
                                             double frequency, float amplitude,
                                             uint64_t startFrame = 0)
{
    auto buffer = PcmBuffer::create(*AudioFormat::standard(rate, channels), frames);
    buffer->setFrameLength(frames);
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t i = 0; i < frames; ++i)
            buffer->floatChannelData()[c][i] =
                amplitude *
                float(std::sin(2 * std::numbers::pi * frequency * double(startFrame + i) / rate));
    return buffer;
}

// Polls `condition` for up to `timeout` (generous: tests run on small machines).
inline bool eventually(const std::function<bool()> &condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace corvella::test
