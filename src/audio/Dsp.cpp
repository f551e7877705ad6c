#include "audio/Dsp.h"

#include "audio/PcmBuffer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvella::dsp {

float maxMagnitude(const float *samples, size_t count)
{
    // Eight independent lanes let the compiler use vector max without reassociating a chain.
    constexpr size_t kLanes = 8;
    float lanes[kLanes] = {};
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes)
        for (size_t j = 0; j < kLanes; ++j)
            lanes[j] = std::max(lanes[j], std::fabs(samples[i + j]));
    float peak = 0;
    for (; i < count; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    for (float lane : lanes)
        peak = std::max(peak, lane);
    return peak;
}

void deinterleaveStereo(const float *interleaved, float *left, float *right, size_t frames)
{
    for (size_t i = 0; i < frames; ++i) {
        left[i] = interleaved[2 * i];
        right[i] = interleaved[2 * i + 1];
    }
}

void transpose(const float *source, float *destination, size_t rows, size_t columns)
{
    for (size_t r = 0; r < rows; ++r)
        for (size_t c = 0; c < columns; ++c)
            destination[r * columns + c] = source[c * rows + r];
}

namespace {

float finite(float sample)
{
    return std::fabs(sample) <= std::numeric_limits<float>::max() ? sample : 0.0f;
}

int16_t toInt16(float sample)
{
    // NaN and infinity are no level at all: silence, not a full-scale click. The comparison is
    // false for NaN and selects without a branch, so the loop still vectorises. Halves round
    // away from zero: adding a signed half and truncating vectorises, unlike the library's.
    const float clipped = std::fmin(std::fmax(finite(sample) * 32768.0f, -32768.0f), 32767.0f);
    return int16_t(int32_t(clipped + std::copysign(0.5f, clipped)));
}

} // namespace

void interleaveToInt16(const float *const *channels, size_t channelCount, int16_t *interleaved,
                       size_t frames)
{
    // Stereo, the common case, gets a loop of its own that the compiler can vectorise.
    if (channelCount == 2) {
        const float *left = channels[0];
        const float *right = channels[1];
        for (size_t i = 0; i < frames; ++i) {
            interleaved[2 * i] = toInt16(left[i]);
            interleaved[2 * i + 1] = toInt16(right[i]);
        }
        return;
    }
    for (size_t c = 0; c < channelCount; ++c)
        for (size_t i = 0; i < frames; ++i)
            interleaved[i * channelCount + c] = toInt16(channels[c][i]);
}

void interleaveFinite(const float *const *channels, size_t channelCount, float *interleaved,
                      size_t frames)
{
    for (size_t c = 0; c < channelCount; ++c)
        for (size_t i = 0; i < frames; ++i)
            interleaved[i * channelCount + c] = finite(channels[c][i]);
}

void silenceNonFinite(float *samples, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        samples[i] = finite(samples[i]);
}

void addScaled(const float *source, float gain, float *destination, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        destination[i] += source[i] * gain;
}

void scale(float *samples, float gain, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        samples[i] *= gain;
}

} // namespace corvella::dsp

namespace corvella {

float peakLevel(const PcmBuffer &buffer)
{
    float *const *channels = buffer.floatChannelData();
    const size_t samples = buffer.samplesPerChannelBuffer();
    if (!channels || samples < 1)
        return 0;
    float peak = 0;
    for (uint32_t i = 0; i < buffer.channelBufferCount(); ++i)
        peak = std::max(peak, dsp::maxMagnitude(channels[i], samples));
    return std::min(peak, 1.0f);
}

} // namespace corvella
