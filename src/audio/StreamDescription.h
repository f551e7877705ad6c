#pragma once

#include <cstdint>

namespace corvella {

// Four-character codes as the audio system spells them: 'lpcm' is 0x6C70636D.
constexpr uint32_t fourCharCode(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// A linear PCM stream layout, byte for byte the 40-byte description that the hardware layer
// hands out as a tap's format. For a non-interleaved layout the per-frame and per-packet sizes
// describe one channel's buffer, as the audio system does.
struct StreamDescription {
    static constexpr uint32_t kFormatLinearPcm = fourCharCode("lpcm");

    static constexpr uint32_t kFlagIsFloat = 1u << 0;
    static constexpr uint32_t kFlagIsBigEndian = 1u << 1;
    static constexpr uint32_t kFlagIsSignedInteger = 1u << 2;
    static constexpr uint32_t kFlagIsPacked = 1u << 3;
    static constexpr uint32_t kFlagIsNonInterleaved = 1u << 5;

    double sampleRate = 0;
    uint32_t formatID = 0;
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
    uint32_t reserved = 0;

    bool operator==(const StreamDescription &) const = default;
};

static_assert(sizeof(StreamDescription) == 40, "the hardware layer reads 40 bytes");

} // namespace corvella
