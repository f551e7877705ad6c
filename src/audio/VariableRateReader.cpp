/*
 * Resamples by stepping a fixed-point read position through one input buffer per channel. render()
 * works out how many whole input frames the block crosses, has pull() place that many behind the
 * kKept held-over frames, interpolates, then moves the newest frames to the front. The leftover
 * fraction stays in m_phase, so successive blocks join without a jump.
 */
#include "audio/VariableRateReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvella {

namespace {

// Moves from x[1] at t = 0 to x[2] at t = 1; x[0] and x[3] only shape the slope.
inline float catmullRom(const float *x, float t)
{
    return x[1] + 0.5f * t *
                      (x[2] - x[0] +
                       t * (2 * x[0] - 5 * x[1] + 4 * x[2] - x[3] +
                            t * (3 * (x[1] - x[2]) + x[3] - x[0])));
}

} // namespace

VariableRateReader::VariableRateReader(uint32_t channels, uint32_t maxOutputFrames, Source source)
    : m_source(std::move(source)), m_channels(channels), m_maxPull(maxOutputFrames),
      m_input(channels, std::vector<float>(
                            kKept + size_t(std::ceil(maxOutputFrames * (1 + kMaxDeviation))) + 2)),
      m_pointers(channels)
{
}

void VariableRateReader::pull(uint32_t frames)
{
    // In pieces no longer than a cycle, the most the nodes before it were prepared for.
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(frames - done, m_maxPull);
        for (uint32_t c = 0; c < m_channels; ++c)
            m_pointers[c] = m_input[c].data() + kKept + done;
        m_source(m_pointers.data(), n);
        done += n;
    }
}

void VariableRateReader::render(float *const *out, uint32_t frames, double ratio)
{
    ratio = std::clamp(ratio, 1 - kMaxDeviation, 1 + kMaxDeviation);
    // Positions in 32.32 fixed point: exact steps, one addition per frame.
    constexpr double kOne = 4294967296.0;
    const auto step = uint64_t(ratio * kOne);
    uint64_t position = uint64_t(m_phase * kOne);
    const uint64_t end = position + step * frames;
    // With phase 0.75, ratio 1.05 and 10 frames, the end is 11.25: 11 frames are pulled and 0.25
    // is carried over.
    const auto advance = uint32_t(end >> 32);
    pull(advance);
    for (uint32_t c = 0; c < m_channels; ++c) {
        const float *x = m_input[c].data();
        float *y = out[c];
        uint64_t p = position;
        // The start index never exceeds advance, so the four-frame read ends at advance + 3 at
        // most, the last frame pulled.
        for (uint32_t j = 0; j < frames; ++j, p += step)
            y[j] = catmullRom(x + (p >> 32), float(uint32_t(p)) * float(1.0 / kOne));
        // The regions overlap when advance is below kKept, hence memmove.
        std::memmove(m_input[c].data(), x + advance, kKept * sizeof(float));
    }
    m_phase = double(uint32_t(end)) / kOne;
}

} // namespace corvella
