/*
 * Runs channel names through ChannelFold::forChannel and checks which stereo sides each one feeds:
 * left, right, both or neither.
 */
#include "platform/pipewire/ChannelFold.h"

#include <gtest/gtest.h>

using namespace corvella;

TEST(ChannelFold, FoldsEveryLayoutDownToTheStereoSideItBelongsTo)
{
    struct Case {
        const char *channel;
        bool left;
        bool right;
    };
    // LFE is the one name here that reaches neither side, and lower-case "fl" folds to the same
    // side as "FL".
    const Case cases[] = {
        {"FL", true, false},   {"FR", false, true}, {"MONO", true, true}, {"FC", true, true},
        {"LFE", false, false}, {"SL", true, false}, {"SR", false, true},  {"RL", true, false},
        {"RR", false, true},   {"RC", true, true},  {"FLC", true, false}, {"FRC", false, true},
        {"AUX0", true, true},  {"", true, true},    {"fl", true, false},
    };
    for (const auto &c : cases) {
        const auto fold = ChannelFold::forChannel(c.channel);
        EXPECT_EQ(fold.left, c.left) << c.channel;
        EXPECT_EQ(fold.right, c.right) << c.channel;
    }
}
