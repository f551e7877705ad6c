/*
 * Checks that an AudioFormat reports the layout it was built with, whether it came from a rate and
 * channel count, a common sample type or a raw StreamDescription. The factories give a result that
 * tests false when they refuse their input, so refusals are checked without exceptions. Several
 * tests go round in a circle: they take the description out of one format, change a field and
 * build another format from it. The tests share no state and can run in any order.
 */
#include "audio/AudioFormat.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace corvella;

TEST(AudioFormat, StandardIsNonInterleavedFloatWithTheGivenRateAndChannels)
{
    auto format = AudioFormat::standard(48000, 2);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->sampleRate(), 48000);
    EXPECT_EQ(format->channelCount(), 2u);
    EXPECT_FALSE(format->isInterleaved());
    EXPECT_EQ(format->commonFormat(), CommonFormat::float32);
    const StreamDescription &d = format->streamDescription();
    EXPECT_EQ(d.formatID, 0x6C70636Du);
    // Without interleaving a frame counts one channel's sample only: 32 bits / 8 = 4 bytes,
    // although there are two channels.
    EXPECT_EQ(d.bytesPerFrame, 4u);
    EXPECT_EQ(d.bitsPerChannel, 32u);
    EXPECT_TRUE(d.formatFlags & StreamDescription::kFlagIsFloat);
    EXPECT_TRUE(d.formatFlags & StreamDescription::kFlagIsNonInterleaved);
}

TEST(AudioFormat, StandardIsAbsentForAnInvalidRateOrNoChannels)
{
    EXPECT_FALSE(AudioFormat::standard(0, 2));
    EXPECT_FALSE(AudioFormat::standard(-44100, 2));
    EXPECT_FALSE(AudioFormat::standard(48000, 0));
}

// The bytes as the hardware layer would hand them over for a PipeWire tap: interleaved stereo
// float at 48000 Hz.
TEST(AudioFormat, ReadsATapDescriptionFromItsFortyBytes)
{
    unsigned char bytes[40] = {};
    const double rate = 48000;
    // Interleaved frames hold both channels, so 2 x 32 bits make 8 bytes per frame, and with one
    // frame per packet the packet is 8 bytes too.
    const uint32_t fields[8] = {0x6C70636D, 1 | 8, 8, 1, 8, 2, 32, 0};
    std::memcpy(bytes, &rate, 8);
    std::memcpy(bytes + 8, fields, 32);
    StreamDescription d;
    // Copying the raw bytes over the struct works only while its fields lie in this order without
    // padding: an 8-byte double, then eight 32-bit values.
    std::memcpy(&d, bytes, sizeof d);

    auto format = AudioFormat::fromStreamDescription(d);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->sampleRate(), 48000);
    EXPECT_EQ(format->channelCount(), 2u);
    EXPECT_TRUE(format->isInterleaved());
    EXPECT_EQ(format->commonFormat(), CommonFormat::float32);
    EXPECT_EQ(format->streamDescription(), d);
}

struct CommonFormatCase {
    uint32_t flags;
    uint32_t bits;
    CommonFormat expected;
};

TEST(AudioFormat, NamesTheCommonSampleTypes)
{
    const uint32_t packed = StreamDescription::kFlagIsPacked;
    const CommonFormatCase cases[] = {
        {StreamDescription::kFlagIsFloat | packed, 32, CommonFormat::float32},
        {StreamDescription::kFlagIsFloat | packed, 64, CommonFormat::float64},
        {StreamDescription::kFlagIsSignedInteger | packed, 16, CommonFormat::int16},
        {StreamDescription::kFlagIsSignedInteger | packed, 32, CommonFormat::int32},
        {StreamDescription::kFlagIsSignedInteger | packed | StreamDescription::kFlagIsBigEndian, 16,
         CommonFormat::other},
        {packed, 16, CommonFormat::other}, // unsigned
        {StreamDescription::kFlagIsSignedInteger | packed, 24, CommonFormat::other},
    };
    for (const auto &c : cases) {
        StreamDescription d;
        d.sampleRate = 44100;
        d.formatID = StreamDescription::kFormatLinearPcm;
        d.formatFlags = c.flags;
        d.channelsPerFrame = 2;
        d.bitsPerChannel = c.bits;
        // The non-interleaved flag is not set in any case, so both channels count: 24 bits give 24
        // / 8 * 2 = 6 bytes.
        d.bytesPerFrame = d.bytesPerPacket = c.bits / 8 * 2;
        d.framesPerPacket = 1;
        auto format = AudioFormat::fromStreamDescription(d);
        // A sample type reported as `other` is still a valid format; only its common name is
        // missing.
        ASSERT_TRUE(format) << c.bits;
        EXPECT_EQ(format->commonFormat(), c.expected) << c.flags << " " << c.bits;
    }
}

TEST(AudioFormat, RefusesDescriptionsThatAreNotUsablePcm)
{
    StreamDescription good = AudioFormat::standard(48000, 2)->streamDescription();
    StreamDescription aac = good;
    aac.formatID = fourCharCode("aac ");
    StreamDescription noRate = good;
    noRate.sampleRate = 0;
    StreamDescription noChannels = good;
    noChannels.channelsPerFrame = 0;
    StreamDescription tooSmallFrames = good;
    // Clearing the flag makes the frames interleaved but leaves bytesPerFrame at 4, while two
    // 32-bit channels need 8.
    tooSmallFrames.formatFlags &= ~StreamDescription::kFlagIsNonInterleaved;
    for (const auto &d : {aac, noRate, noChannels, tooSmallFrames})
        EXPECT_FALSE(AudioFormat::fromStreamDescription(d));
}

TEST(AudioFormat, ReplacingOnlyTheRateOfADescriptionKeepsEverythingElse)
{
    auto tap = AudioFormat::make(CommonFormat::float32, 44100, 2, true);
    ASSERT_TRUE(tap);
    StreamDescription d = tap->streamDescription();
    d.sampleRate = 48000;
    auto atDeviceRate = AudioFormat::fromStreamDescription(d);
    ASSERT_TRUE(atDeviceRate);
    EXPECT_EQ(atDeviceRate->sampleRate(), 48000);
    EXPECT_EQ(atDeviceRate->channelCount(), 2u);
    EXPECT_TRUE(atDeviceRate->isInterleaved());
    // The rate takes part in equality, so formats that differ in nothing else are unequal.
    EXPECT_FALSE(*atDeviceRate == *tap);
}
