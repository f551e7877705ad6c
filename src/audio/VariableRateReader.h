#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace corvella {

// Reads a source at a ratio of input to output frames that may change every cycle (close to 1),
// interpolating between its frames (cubic, Catmull-Rom), so that a live source on a clock of
// its own plays at the output's pace without a frame inserted or dropped. Made on the control
// side; `render` is real-time safe.
class VariableRateReader {
public:
    // Fills one pointer per channel with `frames` frames of the source. Render thread.
    using Source = std::function<void(float *const *channels, uint32_t frames)>;

    static constexpr double kMaxDeviation = 0.05;

    VariableRateReader(uint32_t channels, uint32_t maxOutputFrames, Source source);

    // Writes `frames` frames (at most the maximum given) per channel, reading the source at
    // `ratio` input frames per output frame (kept within kMaxDeviation of 1). Render thread.
    void render(float *const *out, uint32_t frames, double ratio);

private:
    // The last frames of the previous cycle that the next one interpolates from.
    static constexpr uint32_t kKept = 4;

    void pull(uint32_t frames);

    Source m_source;
    uint32_t m_channels;
    uint32_t m_maxPull;
    double m_phase = 0;
    std::vector<std::vector<float>> m_input;
    std::vector<float *> m_pointers;
};

} // namespace corvella
