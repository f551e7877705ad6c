/*
 * Plays a constant 0.5 on one channel of an input layout through the engine's main mixer and
 * measures how much of it reaches each stereo side. Each table row becomes one test, which pulls a
 * single 480-frame block from the manual output driver between starting and stopping the engine.
 */
#include "audio/AudioEngine.h"
#include "audio/ManualOutputDriver.h"
#include "audio/PlayerNode.h"

#include <gtest/gtest.h>

using namespace corvella;

namespace {

struct FoldCase {
    const char *name;
    uint32_t channels;
    uint32_t playing; // the one input channel that carries a signal
    // Expected gains rather than sample values: 0.7071 here means 0.5 * 0.7071, about 0.3536, in
    // the mix.
    float left;
    float right;
};

class MixerFoldTest : public ::testing::TestWithParam<FoldCase> {};

} // namespace

TEST_P(MixerFoldTest, FoldsEveryInputLayoutOntoStereoBySideAndLevel)
{
    const FoldCase c = GetParam();
    auto output = std::make_shared<ManualOutputDriver>();
    AudioEngine engine(output);
    auto player = std::make_shared<PlayerNode>();
    engine.attach(player);
    const AudioFormat format = *AudioFormat::standard(48000, c.channels);
    ASSERT_TRUE(engine.connect(player, engine.mainMixerNode(), format));
    auto buffer = PcmBuffer::create(format, 480);
    buffer->setFrameLength(480);
    // The other channels keep the zeros from create(), so all signal in the mix stems from this
    // one.
    std::fill_n(buffer->floatChannelData()[c.playing], 480, 0.5f);
    ASSERT_TRUE(player->scheduleBuffer(buffer, nullptr));
    engine.start();
    player->play();
    const auto mix = output->pull(480);
    engine.stop();
    EXPECT_NEAR(mix[0][100], 0.5f * c.left, 1e-4) << "left";
    EXPECT_NEAR(mix[1][100], 0.5f * c.right, 1e-4) << "right";
}

// The channel index alone does not decide the result: index 2 reaches both sides at full level
// with four channels, but at 0.7071 with six.
INSTANTIATE_TEST_SUITE_P(Layouts, MixerFoldTest,
                         ::testing::Values(FoldCase{"Mono", 1, 0, 1, 1},
                                           FoldCase{"StereoLeft", 2, 0, 1, 0},
                                           FoldCase{"StereoRight", 2, 1, 0, 1},
                                           FoldCase{"FourAuxFirstInput", 4, 0, 1, 1},
                                           FoldCase{"FourAuxThirdInput", 4, 2, 1, 1},
                                           FoldCase{"FiveOneFrontLeft", 6, 0, 1, 0},
                                           FoldCase{"FiveOneCentre", 6, 2, 0.7071f, 0.7071f},
                                           FoldCase{"FiveOneLowFrequency", 6, 3, 0, 0},
                                           FoldCase{"FiveOneSurroundRight", 6, 5, 0, 0.7071f},
                                           FoldCase{"SevenOneRearLeft", 8, 4, 0.7071f, 0},
                                           FoldCase{"SevenOneSideRight", 8, 7, 0, 0.7071f}),
                         [](const auto &info) { return std::string(info.param.name); });
