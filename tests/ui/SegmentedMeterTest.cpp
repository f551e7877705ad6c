/*
 * Drives a meter made from QML through changes of its level and reads back the held peak, the clip
 * lamp and the text for accessibility. What a level does depends on the ones before it, so the
 * order of the setLevel calls within a test matters. The lamp's test runs in real time and takes
 * several seconds.
 */
#include "ui/SegmentedMeter.h"
#include "QmlTestSupport.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace corvella;
using namespace std::chrono_literals;

namespace {

class SegmentedMeterTest : public ::testing::Test {
protected:
    test::QmlTestEngine qml;
    // Declared after the engine, so it is destroyed before it. Starting at level 0 uses up the
    // first level, which counts as no change.
    std::unique_ptr<SegmentedMeter> meter = qml.create<SegmentedMeter>(
        "import Corvella.Ui\nSegmentedMeter { width: 200; height: 10; level: 0 }");
};

} // namespace

TEST_F(SegmentedMeterTest, TheHeldPeakFallsByThreeHundredthsPerChangeOfTheLevel)
{
    meter->setLevel(0.8f);
    EXPECT_FLOAT_EQ(meter->peak(), 0.8f);
    meter->setLevel(0.5f);
    // The peak is the higher of the new level and the old peak less 0.03: here 0.8 − 0.03 = 0.77
    // against 0.5.
    EXPECT_FLOAT_EQ(meter->peak(), 0.77f);
    meter->setLevel(0.5f); // the same value again is no change
    EXPECT_FLOAT_EQ(meter->peak(), 0.77f);
    meter->setLevel(0.4f);
    EXPECT_FLOAT_EQ(meter->peak(), 0.74f);
    meter->setLevel(0.9f);
    EXPECT_FLOAT_EQ(meter->peak(), 0.9f);
}

TEST_F(SegmentedMeterTest, DroppingToSilenceFromAHighLevelKeepsThePeak)
{
    meter->setLevel(0.8f);
    meter->setLevel(0.0f);
    EXPECT_FLOAT_EQ(meter->peak(), 0.77f) << "a high peak stays until the level changes again";
}

TEST_F(SegmentedMeterTest, DroppingToSilenceClearsALowPeakAtOnce)
{
    meter->setLevel(0.06f);
    meter->setLevel(0.0f); // the peak would fall to 0.03 only
    EXPECT_EQ(meter->peak(), 0.0f);
}

TEST_F(SegmentedMeterTest, TheFirstLevelIsNotAChange)
{
    auto opened = qml.create<SegmentedMeter>(
        "import Corvella.Ui\nSegmentedMeter { width: 200; height: 10; level: 0.99 }");
    // 0.99 is above the clip threshold, yet a level given at creation moves neither peak nor lamp.
    EXPECT_EQ(opened->peak(), 0.0f);
    EXPECT_FALSE(opened->clipped());
}

TEST_F(SegmentedMeterTest, ItsAccessibleValueIsAPercentageCappedAtOneHundredWithClipping)
{
    // The percentage is cut, not rounded: 45.6 becomes 45.
    meter->setLevel(0.456f);
    EXPECT_EQ(meter->accessibleValue(), "45 percent");
    meter->setLevel(1.5f);
    EXPECT_EQ(meter->accessibleValue(), "100 percent, clipping");
}

TEST_F(SegmentedMeterTest, TheClipLampStaysLitUntilTwoAndAHalfSecondsAfterTheLastClip)
{
    meter->setLevel(0.98f);
    EXPECT_TRUE(meter->clipped());
    test::spinFor(1000ms);
    // The second clip must restart the wait. Counted from the first one, the lamp would go out 1.5
    // s from here, before the check at 2 s.
    meter->setLevel(0.99f);
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    // Timers fire late under load, never early: at 2 s after the second value it is still lit.
    test::spinFor(2000ms);
    EXPECT_TRUE(meter->clipped());
    ASSERT_TRUE(test::spinUntil([&] { return !meter->clipped(); }, 10s));
    // The clock starts just after the level was set, so the bound leaves 100 ms below the 2.5 s.
    EXPECT_GE(sinceSecond.elapsed(), 2400);
    EXPECT_EQ(meter->accessibleValue(), "99 percent");
}

TEST_F(SegmentedMeterTest, ValuesBelowTheClipThresholdNeverLightTheLamp)
{
    meter->setLevel(0.979f);
    EXPECT_FALSE(meter->clipped());
}
