/*
 * Checks the sample buffer's storage, length limit and wrapping of lent memory, then the helpers
 * that read samples: copyBuffer, peakLevel and the dsp routines that separate interleaved
 * channels. Most tests create a buffer, set its frame length, which starts at zero, and work
 * through floatChannelData. Non-interleaved float audio has one pointer per channel there, while
 * interleaved audio keeps all its samples behind entry 0.
 */
#include "audio/PcmBuffer.h"
#include "audio/Dsp.h"

#include <gtest/gtest.h>

#include <vector>

using namespace corvella;

TEST(PcmBuffer, CreatesZeroedStorageWhoseLengthIsSettableUpToTheCapacity)
{
    auto buffer = PcmBuffer::create(*AudioFormat::standard(48000, 2), 512);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->frameCapacity(), 512u);
    EXPECT_EQ(buffer->frameLength(), 0u);
    EXPECT_TRUE(buffer->setFrameLength(512));
    EXPECT_FALSE(buffer->setFrameLength(513));
    // A refused length leaves the previous one in place.
    EXPECT_EQ(buffer->frameLength(), 512u);
    float *const *data = buffer->floatChannelData();
    ASSERT_TRUE(data);
    ASSERT_NE(data[0], data[1]);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(data[c][i], 0.0f);
    data[0][511] = 1; // the whole capacity is writable on both channels
    data[1][511] = 1;
}

TEST(PcmBuffer, IsAbsentForNoCapacity)
{
    EXPECT_FALSE(PcmBuffer::create(*AudioFormat::standard(48000, 2), 0));
}

TEST(PcmBuffer, HasFloatChannelDataOnlyForFloat32)
{
    auto ints = PcmBuffer::create(*AudioFormat::make(CommonFormat::int16, 48000, 2, true), 16);
    ASSERT_TRUE(ints);
    EXPECT_EQ(ints->floatChannelData(), nullptr);
    auto interleaved =
        PcmBuffer::create(*AudioFormat::make(CommonFormat::float32, 48000, 2, true), 16);
    ASSERT_TRUE(interleaved);
    EXPECT_EQ(interleaved->channelBufferCount(), 1u);
    ASSERT_TRUE(interleaved->floatChannelData());
}

TEST(PcmBuffer, WrapsLentInterleavedMemoryWithoutCopying)
{
    std::vector<float> samples(2 * 100, 0.25f);
    AudioBufferList list;
    list.count = 1;
    // Channels, byte size and data: 200 floats of 4 bytes make 800 bytes, and at two samples per
    // frame that is the 100 frames expected below.
    list.buffers[0] = {2, uint32_t(samples.size() * sizeof(float)), samples.data()};
    auto format = *AudioFormat::make(CommonFormat::float32, 48000, 2, true);

    auto wrapped = PcmBuffer::wrap(format, list);
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->frameLength(), 100u);
    // The wrapper points straight into the vector, so samples must stay alive and keep its storage
    // while wrapped is in use.
    EXPECT_EQ(wrapped->floatChannelData()[0], samples.data());
}

TEST(PcmBuffer, WrapRefusesAListThatDoesNotMatchTheFormat)
{
    std::vector<float> samples(100);
    AudioBufferList list;
    list.count = 1;
    // One mono buffer of 100 floats, where the two-channel standard format needs a separate buffer
    // for each channel.
    list.buffers[0] = {1, 400, samples.data()};
    EXPECT_FALSE(PcmBuffer::wrap(*AudioFormat::standard(48000, 2), list));
}

TEST(CopyBuffer, CopiesAnInterleavedStereoBufferAsOneBlockOfAllSamples)
{
    auto source = PcmBuffer::create(*AudioFormat::make(CommonFormat::float32, 48000, 2, true), 256);
    source->setFrameLength(100);
    // 100 stereo frames are 200 samples in one block, so copying just frameLength floats would
    // lose the second half.
    for (int i = 0; i < 200; ++i)
        source->floatChannelData()[0][i] = float(i);

    auto copy = copyBuffer(*source);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->format(), source->format());
    EXPECT_EQ(copy->frameLength(), 100u);
    // The copy is sized to the frames in use, not to the source's capacity of 256.
    EXPECT_EQ(copy->frameCapacity(), 100u);
    EXPECT_NE(copy->floatChannelData()[0], source->floatChannelData()[0]);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(copy->floatChannelData()[0][i], float(i));
}

TEST(CopyBuffer, CopiesEachChannelOfANonInterleavedBuffer)
{
    auto source = PcmBuffer::create(*AudioFormat::standard(44100, 3), 100);
    source->setFrameLength(100);
    // As i stays below 100, c * 1000 + i is unique per sample and exposes swapped channels.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 100; ++i)
            source->floatChannelData()[c][i] = float(c * 1000 + i);
    auto copy = copyBuffer(*source);
    ASSERT_TRUE(copy);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(copy->floatChannelData()[c][i], float(c * 1000 + i));
}

TEST(CopyBuffer, MakesNoCopyOfIntegerAudio)
{
    auto ints = PcmBuffer::create(*AudioFormat::make(CommonFormat::int16, 48000, 2, true), 16);
    ints->setFrameLength(16);
    EXPECT_FALSE(copyBuffer(*ints));
}

TEST(PeakLevel, IsTheLargestMagnitudeOverEveryChannelLimitedToOne)
{
    auto buffer = PcmBuffer::create(*AudioFormat::standard(48000, 2), 1000);
    buffer->setFrameLength(1000);
    // A negative peak near the end of the second channel catches a scan that ignores sign, tail or
    // channel.
    buffer->floatChannelData()[1][997] = -0.75f;
    EXPECT_FLOAT_EQ(peakLevel(*buffer), 0.75f);
    buffer->floatChannelData()[0][3] = 1.3f;
    EXPECT_FLOAT_EQ(peakLevel(*buffer), 1.0f);
}

TEST(PeakLevel, MeasuresAnInterleavedBufferOverAllItsSamples)
{
    auto buffer = PcmBuffer::create(*AudioFormat::make(CommonFormat::float32, 48000, 2, true), 9);
    buffer->setFrameLength(9);
    buffer->floatChannelData()[0][17] = -0.5f; // the right sample of the last frame
    EXPECT_FLOAT_EQ(peakLevel(*buffer), 0.5f);
    // Eight frames cover samples 0 to 15, so the -0.5 at index 17 no longer counts although it is
    // still in memory.
    buffer->setFrameLength(8);
    EXPECT_FLOAT_EQ(peakLevel(*buffer), 0.0f);
}

TEST(PeakLevel, IsZeroForIntegerAudioAndForAnEmptyBuffer)
{
    auto ints = PcmBuffer::create(*AudioFormat::make(CommonFormat::int16, 48000, 2, true), 16);
    ints->setFrameLength(16);
    EXPECT_EQ(peakLevel(*ints), 0.0f);
    auto empty = PcmBuffer::create(*AudioFormat::standard(48000, 2), 16);
    EXPECT_EQ(peakLevel(*empty), 0.0f);
}

TEST(Dsp, TransposesInterleavedFramesIntoChannelRows)
{
    const float interleaved[] = {0, 10, 20, 1, 11, 21, 2, 12, 22, 3, 13, 23}; // 4 frames, 3 ch
    float rows[12] = {};
    // Channel c of frame f moves from f * 3 + c to c * 4 + f: the 21 at index 5 lands at index 9.
    dsp::transpose(interleaved, rows, 3, 4);
    const float expected[] = {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(rows[i], expected[i]);
}

TEST(Dsp, SplitsStereoPairs)
{
    const float interleaved[] = {1, -1, 2, -2, 3, -3};
    float left[3], right[3];
    dsp::deinterleaveStereo(interleaved, left, right, 3);
    EXPECT_EQ(left[2], 3);
    EXPECT_EQ(right[0], -1);
    EXPECT_EQ(right[2], -3);
}
