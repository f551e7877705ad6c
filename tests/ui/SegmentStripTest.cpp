/*
 * Pins down the arithmetic behind a segmented level meter: how many segments a width holds, where
 * each one stands, which colour zone it falls in and which ones light for a level and a held peak.
 * The tests call static functions only and share no state, so their order does not matter. Two
 * helpers lead from a segment count to the width that holds it and on to the zones laid out there.
 */
#include "ui/SegmentStrip.h"

#include <gtest/gtest.h>

using namespace corvella;
using Zone = SegmentStrip::Zone;

namespace {

// The width that holds exactly `count` segments.
double widthFor(int count)
{
    // The last segment has no gap after it. With the pitch of 8 and the gap of 3 that the cases
    // below imply, three segments take 3 × 8 − 3 = 21.
    return count * SegmentStrip::kPitch - SegmentStrip::kSegmentGap;
}

std::vector<Zone> zones(int count)
{
    std::vector<Zone> result;
    for (const auto &segment : SegmentStrip::layout(widthFor(count), 1, 0))
        result.push_back(segment.zone);
    return result;
}

} // namespace

TEST(SegmentStrip, CountsTheWholeSegmentsThatFitAndNeverFewerThanOne)
{
    struct Case {
        double width;
        int count;
    };
    // A further segment counts only once it fits whole: 20.9 still holds two. Zero and negative
    // widths give one.
    for (const Case c :
         {Case{0, 1}, Case{3, 1}, Case{12, 1}, Case{13, 2}, Case{20.9, 2}, Case{21, 3},
          Case{widthFor(20), 20}, Case{widthFor(20) + 7.9, 20}, Case{-50, 1}}) {
        EXPECT_EQ(SegmentStrip::count(c.width), c.count) << "width " << c.width;
    }
}

TEST(SegmentStrip, ACanvasNarrowerThanOneSegmentStillDrawsOneAtTheLeftEdge)
{
    const auto segments = SegmentStrip::layout(2, 1, 0);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].x, 0);
    EXPECT_TRUE(segments[0].lit);
}

TEST(SegmentStrip, TwentySegmentsAreTwelveGreenFiveAmberAndThreeRed)
{
    const auto z = zones(20);
    ASSERT_EQ(z.size(), 20u);
    EXPECT_EQ(std::count(z.begin(), z.end(), Zone::green), 12);
    EXPECT_EQ(std::count(z.begin(), z.end(), Zone::amber), 5);
    EXPECT_EQ(std::count(z.begin(), z.end(), Zone::red), 3);
    // The position is the index over the count less one: 11 / 19 = 0.58 is green, 12 / 19 = 0.63
    // amber, 17 / 19 = 0.89 red.
    EXPECT_EQ(z[11], Zone::green);
    EXPECT_EQ(z[12], Zone::amber);
    EXPECT_EQ(z[16], Zone::amber);
    EXPECT_EQ(z[17], Zone::red);
}

TEST(SegmentStrip, SegmentsExactlyOnAZoneBoundaryBelongToTheLowerZone)
{
    const auto z = zones(21);
    EXPECT_EQ(z[12], Zone::green); // 12 / 20 = 0.6
    EXPECT_EQ(z[13], Zone::amber);
    EXPECT_EQ(z[17], Zone::amber); // 17 / 20 = 0.85
    EXPECT_EQ(z[18], Zone::red);
}

TEST(SegmentStrip, LightsSegmentsByRoundingHalvesUp)
{
    // 0.125 × 4 = 0.5 rounds up to one segment, 0.12 × 4 = 0.48 down to none; levels outside 0 to
    // 1 are clamped.
    EXPECT_EQ(SegmentStrip::litCount(0.125f, 4), 1);
    EXPECT_EQ(SegmentStrip::litCount(0.12f, 4), 0);
    EXPECT_EQ(SegmentStrip::litCount(1.5f, 20), 20);
    EXPECT_EQ(SegmentStrip::litCount(-0.5f, 20), 0);
}

TEST(SegmentStrip, SilenceWithoutAHeldPeakDrawsEverySegmentUnlit)
{
    // A peak of 0.02 would fall on segment 0, yet so small a peak must light nothing.
    for (const auto &segment : SegmentStrip::layout(widthFor(20), 0, 0.02f))
        EXPECT_FALSE(segment.lit);
}

TEST(SegmentStrip, AHeldPeakLightsItsOwnSegmentAboveTheLevel)
{
    const auto segments = SegmentStrip::layout(widthFor(20), 0.1f, 0.77f);
    std::vector<int> lit;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].lit)
            lit.push_back(int(i));
    }
    EXPECT_EQ(lit, (std::vector<int>{0, 1, 15})); // floor(20 × 0.77) = 15
    // floor(20 × 1.0) = 20 lies past the end, so the last index is used.
    EXPECT_EQ(SegmentStrip::peakIndex(1.0f, 20), 19);
    EXPECT_EQ(SegmentStrip::layout(widthFor(20), 0, 0.0f)[0].lit, false);
}

TEST(SegmentStrip, SegmentsStandAtTheirPitchFromTheLeft)
{
    const auto segments = SegmentStrip::layout(widthFor(3) + 5, 0, 0);
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[1].x, 8);
    EXPECT_EQ(segments[2].x, 16);
}
