#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct soxr;

namespace corvella {

// Turns a source at one rate into any number of frames at another (libsoxr, high quality),
// pulling the source as it needs input. Made on the control side; `render` is real-time safe.
class RateConverter {
public:
    // Fills one pointer per channel with `frames` frames of the source. Render thread.
    using Source = std::function<void(float *const *channels, uint32_t frames)>;

    // nullptr when the resampler cannot be made.
    static std::unique_ptr<RateConverter> create(double inputRate, double outputRate,
                                                 uint32_t channels, uint32_t maxOutputFrames,
                                                 Source source);
    ~RateConverter();

    // Writes exactly `frames` frames (at most the maximum given) per channel. Render thread.
    void render(float *const *out, uint32_t frames);

private:
    RateConverter() = default;
    static size_t supply(void *self, const void **data, size_t requested);

    soxr *m_soxr = nullptr;
    Source m_source;
    uint32_t m_channels = 0;
    uint32_t m_maxInputFrames = 0;
    std::vector<std::vector<float>> m_input;
    std::vector<float *> m_inputPointers;
    std::vector<float *> m_outputPointers;
};

} // namespace corvella
