/*
 * Builds and checks descriptions of linear PCM and sorts them into the sample types that code can
 * read through a plain pointer. standard() goes through make(), and make() through
 * fromStreamDescription(), so a format from any of them has passed the same checks and had its
 * sample type derived in the same way.
 */
#include "audio/AudioFormat.h"

#include <bit>
#include <cmath>

namespace corvella {

namespace {

CommonFormat commonFormatOf(const StreamDescription &d)
{
    // Both sides are booleans: the data is native when its big-endian flag and the host's byte
    // order agree, so on a little-endian host the flag must be clear.
    const bool nativeEndian = ((d.formatFlags & StreamDescription::kFlagIsBigEndian) != 0) ==
                              (std::endian::native == std::endian::big);
    // Samples per frame within one buffer. Interleaved 16-bit stereo must have 16 / 8 * 2 = 4
    // bytes per frame to count as packed. 24-bit samples in 4-byte slots fail that test; packed
    // 24-bit ones pass it but match no type below, so both end as `other`.
    const uint32_t samples =
        (d.formatFlags & StreamDescription::kFlagIsNonInterleaved) ? 1 : d.channelsPerFrame;
    // Sample types are only given to tightly packed layouts, so that a plain pointer walks them.
    if (!nativeEndian || d.bytesPerFrame != d.bitsPerChannel / 8 * samples)
        return CommonFormat::other;
    if (d.formatFlags & StreamDescription::kFlagIsFloat) {
        if (d.bitsPerChannel == 32)
            return CommonFormat::float32;
        if (d.bitsPerChannel == 64)
            return CommonFormat::float64;
        return CommonFormat::other;
    }
    if (d.formatFlags & StreamDescription::kFlagIsSignedInteger) {
        if (d.bitsPerChannel == 16)
            return CommonFormat::int16;
        if (d.bitsPerChannel == 32)
            return CommonFormat::int32;
    }
    return CommonFormat::other;
}

} // namespace

std::optional<AudioFormat> AudioFormat::standard(double sampleRate, uint32_t channels)
{
    return make(CommonFormat::float32, sampleRate, channels, false);
}

std::optional<AudioFormat> AudioFormat::make(CommonFormat common, double sampleRate,
                                             uint32_t channels, bool interleaved)
{
    // Written as !(rate > 0) so that NaN, for which every comparison is false, is refused as well;
    // infinity needs the separate test.
    if (!(sampleRate > 0) || !std::isfinite(sampleRate) || channels == 0)
        return std::nullopt;
    StreamDescription d;
    d.sampleRate = sampleRate;
    d.formatID = StreamDescription::kFormatLinearPcm;
    d.formatFlags = StreamDescription::kFlagIsPacked;
    if (std::endian::native == std::endian::big)
        d.formatFlags |= StreamDescription::kFlagIsBigEndian;
    switch (common) {
    case CommonFormat::float32:
        d.formatFlags |= StreamDescription::kFlagIsFloat;
        d.bitsPerChannel = 32;
        break;
    case CommonFormat::float64:
        d.formatFlags |= StreamDescription::kFlagIsFloat;
        d.bitsPerChannel = 64;
        break;
    case CommonFormat::int16:
        d.formatFlags |= StreamDescription::kFlagIsSignedInteger;
        d.bitsPerChannel = 16;
        break;
    case CommonFormat::int32:
        d.formatFlags |= StreamDescription::kFlagIsSignedInteger;
        d.bitsPerChannel = 32;
        break;
    case CommonFormat::other:
        return std::nullopt;
    }
    if (!interleaved)
        d.formatFlags |= StreamDescription::kFlagIsNonInterleaved;
    d.channelsPerFrame = channels;
    d.framesPerPacket = 1;
    // bytesPerFrame counts one buffer only. Stereo float32 has 4 * 2 = 8 bytes interleaved, but 4
    // when each channel has its own buffer.
    d.bytesPerFrame = d.bitsPerChannel / 8 * (interleaved ? channels : 1);
    d.bytesPerPacket = d.bytesPerFrame;
    return fromStreamDescription(d);
}

std::optional<AudioFormat> AudioFormat::fromStreamDescription(const StreamDescription &d)
{
    if (d.formatID != StreamDescription::kFormatLinearPcm)
        return std::nullopt;
    if (!(d.sampleRate > 0) || !std::isfinite(d.sampleRate) || d.channelsPerFrame == 0)
        return std::nullopt;
    // A zero here would otherwise get through: zero bits per sample satisfy the size check below
    // with any frame size.
    if (d.bitsPerChannel == 0 || d.bytesPerFrame == 0)
        return std::nullopt;
    const bool interleaved = (d.formatFlags & StreamDescription::kFlagIsNonInterleaved) == 0;
    // The size check that follows works in 64 bits so that large values cannot wrap round.
    // Interleaved 24-bit stereo needs 48 bits: a frame of 8 bytes has 64 and is accepted with
    // padding, one of 5 bytes has 40 and is refused.
    const uint32_t samples = interleaved ? d.channelsPerFrame : 1;
    // Each sample needs at least its bits; padding inside a frame is allowed.
    if (uint64_t(d.bytesPerFrame) * 8 < uint64_t(d.bitsPerChannel) * samples)
        return std::nullopt;
    return AudioFormat(d, commonFormatOf(d));
}

bool AudioFormat::isInterleaved() const
{
    return (m_description.formatFlags & StreamDescription::kFlagIsNonInterleaved) == 0;
}

} // namespace corvella
