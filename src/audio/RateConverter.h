#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct soxr;

namespace corvella {

// Turns a source at one rate into any number of frames at another (libsoxr, high quality),
// pulling the source for as much input as the output needs. Made on the control side; `render` is
// real-time safe.
class RateConverter {
public:
    // Fills one pointer per channel with `frames` frames of the source. Render thread.
    using Source = std::function<void(float *const *channels, uint32_t frames)>;

    // nullptr when the resampler cannot be made.
    static std::unique_ptr<RateConverter> create(double inputRate, double outputRate,
                                                 uint32_t channels, uint32_t maxOutputFrames,
                                                 Source source);
    ~RateConverter();

    // The most frames one render asks of the source.
    static uint32_t maxInputFrames(double inputRate, double outputRate, uint32_t maxOutputFrames);

    // Writes exactly `frames` frames (at most the maximum given) per channel. Render thread.
    void render(float *const *out, uint32_t frames);

private:
    RateConverter() = default;
    void prime();

    soxr *m_soxr = nullptr;
    Source m_source;
    uint32_t m_channels = 0;
    double m_ratio = 1;
    uint32_t m_maxInputFrames = 0;
    std::vector<std::vector<float>> m_input;
    std::vector<float *> m_inputPointers;
    std::vector<const float *> m_inputCursor;
    // The resampler hands out its output in blocks, so what it gives beyond a cycle's need
    // waits here for the next cycle.
    std::vector<std::vector<float>> m_output;
    size_t m_outputCount = 0;
    std::vector<float *> m_outputCursor;
};

} // namespace corvella
