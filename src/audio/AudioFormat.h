#pragma once

#include "audio/StreamDescription.h"

#include <cstdint>
#include <optional>

namespace corvella {

// The sample types a PCM format can be said to have; anything else (big-endian on this host,
// 24-bit, unsigned, non-PCM) is `other`.
enum class CommonFormat { float32, float64, int16, int32, other };

// A linear PCM format, an immutable value. The standard format is non-interleaved 32-bit float.
class AudioFormat {
public:
    // Absent unless the rate is above 0 and there is at least one channel.
    static std::optional<AudioFormat> standard(double sampleRate, uint32_t channels);

    // Absent unless the description is linear PCM with a positive rate, channels and a
    // consistent sample size.
    static std::optional<AudioFormat> fromStreamDescription(const StreamDescription &description);

    // Absent if the result would be invalid.
    static std::optional<AudioFormat> make(CommonFormat common, double sampleRate,
                                           uint32_t channels, bool interleaved);

    double sampleRate() const { return m_description.sampleRate; }
    uint32_t channelCount() const { return m_description.channelsPerFrame; }
    bool isInterleaved() const;
    CommonFormat commonFormat() const { return m_common; }
    const StreamDescription &streamDescription() const { return m_description; }

    // Buffers a PCM buffer of this format has: 1 if interleaved, else one per channel.
    uint32_t channelBufferCount() const { return isInterleaved() ? 1 : channelCount(); }
    // Bytes of one frame within one channel buffer.
    uint32_t bytesPerFrame() const { return m_description.bytesPerFrame; }
    // Samples of one frame within one channel buffer.
    uint32_t samplesPerFrame() const { return isInterleaved() ? channelCount() : 1; }

    bool operator==(const AudioFormat &other) const { return m_description == other.m_description; }

private:
    explicit AudioFormat(const StreamDescription &description, CommonFormat common)
        : m_description(description), m_common(common)
    {
    }

    StreamDescription m_description;
    CommonFormat m_common;
};

} // namespace corvella
