/*
 * Drives the fader model with pointer positions and checks the value, the haptic ticks and the
 * valueEdited signal that follow. A position maps linearly onto 0 to 1.5, and a value near 1.0
 * snaps to exactly 1.0, the detent. A counting performer takes the place of the haptic device, and
 * a signal spy records each edit with its snap flag. The fixture is new for each test, so ticks
 * and edits start from zero.
 */
#include "ui/ChannelFaderModel.h"
#include "ui/HapticFeedbackPerformer.h"
#include "ui/UiFormat.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace corvella;

namespace {

class CountingPerformer : public HapticFeedbackPerformer {
public:
    int ticks = 0;
    void performAlignment() override { ++ticks; }
};

// At this width unity lies at 170 / 1.5, about 113.3, and moving by 17 changes the value by 0.15.
constexpr double kWidth = 170;

class ChannelFaderTest : public ::testing::Test {
protected:
    // The order of these members matters: the fader is built from the performer and the spy from
    // the fader.
    CountingPerformer performer;
    ChannelFaderModel fader{performer};
    QSignalSpy edits{&fader, &ChannelFaderModel::valueEdited};
};

} // namespace

TEST_F(ChannelFaderTest, AClickAtOneFifthOfTheWidthSetsThirtyPercent)
{
    // 170 / 5 is 34, a fifth of the track, and a fifth of 1.5 is 0.3.
    fader.pointerAt(kWidth / 5, kWidth);
    EXPECT_FLOAT_EQ(fader.value(), 0.3f);
    EXPECT_EQ(UiFormat::volumeText(fader.value()), "30%");
    ASSERT_EQ(edits.count(), 1);
    EXPECT_FLOAT_EQ(edits.at(0).at(0).toFloat(), 0.3f);
}

TEST_F(ChannelFaderTest, DraggingThroughUnitySnapsOnceWithOneTickAndFollowsAgainBeyond)
{
    fader.setValue(0.8f);
    // Inverts the fader's mapping: 0.9 gives 0.9 / 1.5 * 170 = 102.
    const auto xFor = [](double value) { return value / 1.5 * kWidth; };

    fader.pointerAt(xFor(0.9), kWidth);
    EXPECT_FLOAT_EQ(fader.value(), 0.9f);
    // 0.96 is less than 0.05 from unity, so the value jumps to exactly 1.0.
    fader.pointerAt(xFor(0.96), kWidth);
    EXPECT_EQ(fader.value(), 1.0f);
    EXPECT_TRUE(fader.inDetent());
    EXPECT_EQ(performer.ticks, 1);
    EXPECT_TRUE(edits.last().at(1).toBool()) << "entering the detent is announced as a snap";

    for (double v : {0.99, 1.02, 1.049})
        fader.pointerAt(xFor(v), kWidth);
    EXPECT_EQ(fader.value(), 1.0f);
    EXPECT_EQ(performer.ticks, 1);
    // Moving inside the band still emits edits, but no longer flagged as a snap.
    EXPECT_FALSE(edits.last().at(1).toBool());

    fader.pointerAt(xFor(1.2), kWidth);
    EXPECT_NEAR(fader.value(), 1.2f, 1e-5);
    EXPECT_FALSE(fader.inDetent());
    EXPECT_EQ(performer.ticks, 1) << "no tick on leaving";

    fader.pointerAt(xFor(1.01), kWidth);
    EXPECT_EQ(performer.ticks, 2) << "a new entry ticks again";
}

TEST_F(ChannelFaderTest, TheDetentBandIsStrict)
{
    // Just outside the band on either side (in 32-bit floats, 1.05 itself lies a hair inside).
    fader.applyValue(0.9499f);
    EXPECT_FLOAT_EQ(fader.value(), 0.9499f);
    fader.applyValue(1.0501f);
    EXPECT_FLOAT_EQ(fader.value(), 1.0501f);
    EXPECT_EQ(performer.ticks, 0);
    // 0.0499 from unity, just inside the band, so this gives the first tick.
    fader.applyValue(0.9501f);
    EXPECT_EQ(fader.value(), 1.0f);
    EXPECT_EQ(performer.ticks, 1);
}

TEST_F(ChannelFaderTest, DraggingPastEitherEndOrIntoTheMarginGivesTheEndValues)
{
    struct Case {
        double x;
        float value;
    };
    // Positions outside the track are clamped, so the ends come out exact and are compared without
    // tolerance.
    for (const Case c : {Case{-6, 0}, Case{-400, 0}, Case{0, 0}, Case{kWidth, 1.5f},
                         Case{kWidth + 6, 1.5f}, Case{kWidth * 4, 1.5f}}) {
        fader.pointerAt(c.x, kWidth);
        EXPECT_EQ(fader.value(), c.value) << "x " << c.x;
    }
}

TEST_F(ChannelFaderTest, IgnoresThePointerWhileDisabledOrWithoutWidth)
{
    fader.setValue(0.7f);
    fader.setIsEnabled(false);
    fader.pointerAt(10, kWidth);
    fader.setIsEnabled(true);
    // Without a width there is no fraction to compute, so the position is dropped.
    fader.pointerAt(10, 0);
    EXPECT_FLOAT_EQ(fader.value(), 0.7f);
    // Also shows that setValue by itself emits no edit.
    EXPECT_EQ(edits.count(), 0);
}

TEST_F(ChannelFaderTest, AssistiveStepsAreATenthAndRespectTheEndsAndTheDetent)
{
    struct Case {
        float from;
        bool up;
        float to;
    };
    // 1.45 + 0.1 stops at 1.5, 0.05 - 0.1 stops at 0 and 0.9 + 0.1 lands on unity; the last two
    // are plain tenths.
    for (const Case c : {Case{1.45f, true, 1.5f}, Case{0.05f, false, 0.0f}, Case{0.9f, true, 1.0f},
                         Case{0.5f, true, 0.6f}, Case{1.3f, false, 1.2f}}) {
        fader.setValue(c.from);
        c.up ? fader.increment() : fader.decrement();
        EXPECT_NEAR(fader.value(), c.to, 1e-6) << c.from << (c.up ? " up" : " down");
    }
}

TEST_F(ChannelFaderTest, TheLevelFillsTheTrackUpToTheUnityMarkAndNeverBeyond)
{
    const double unityX = fader.unityX(kWidth);
    EXPECT_NEAR(unityX, kWidth / 1.5, 1e-9);
    // A level of 2.0 ends at the unity mark, about 113.3, and 0.5 reaches half of that, about
    // 56.7.
    EXPECT_NEAR(fader.levelWidth(2.0f, kWidth), unityX, 1e-9);
    EXPECT_NEAR(fader.levelWidth(0.5f, kWidth), unityX / 2, 1e-6);
    EXPECT_EQ(fader.levelWidth(-1.0f, kWidth), 0);
    // The handle, unlike the level, uses the whole width: 1.5 sits at 170.
    EXPECT_NEAR(fader.handleX(1.5f, kWidth), kWidth, 1e-9);
    EXPECT_EQ(fader.handleX(-3.0f, kWidth), 0);
}

TEST_F(ChannelFaderTest, ItsAccessibleValueIsTheTruncatedPercentageOfUnity)
{
    // 99.9 percent is cut to 99, where rounding would give 100.
    fader.setValue(0.999f);
    EXPECT_EQ(fader.accessibleValue(), "99 percent");
    fader.setValue(1.5f);
    EXPECT_EQ(fader.accessibleValue(), "150 percent");
}

TEST(VolumeText, RoundsToTheNearestPercentWithHalvesAwayFromZero)
{
    struct Case {
        float volume;
        const char *text;
    };
    // 0.125 is exact in a float, so 12.5 is a true half and becomes 13; 0.4 becomes 0.
    for (const Case c : {Case{1.0f, "100%"}, Case{1.5f, "150%"}, Case{0.125f, "13%"},
                         Case{0.0f, "0%"}, Case{0.004f, "0%"}}) {
        EXPECT_EQ(UiFormat::volumeText(c.volume), QString::fromUtf8(c.text)) << c.volume;
    }
}
