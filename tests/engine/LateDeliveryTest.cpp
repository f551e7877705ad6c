#include "LivePlayerRig.h"
#include "support/ClockedClicks.h"

#include <gtest/gtest.h>

#include <map>

using namespace corvella;

namespace {

constexpr double kRate = 48000;
constexpr uint32_t kCycle = 1024;
constexpr int kCycles = 40 * 47; // about 40 s
constexpr int kEvery = 110;      // cycles between two hold-ups (about 2.3 s)
constexpr float kLevel = 0.25f;

int64_t cycleTime(int cycle)
{
    return int64_t(1'000'000'000) + int64_t(double(cycle) * kCycle * 1e9 / kRate);
}

// A capture on the output's clock: each cycle's buffer holds a steady level with a click on
// every true second, timed by the cycle it was captured in and placed on its timeline.
std::shared_ptr<PcmBuffer> captured(int cycle, int64_t sampleTime)
{
    auto buffer = PcmBuffer::create(*AudioFormat::standard(kRate, 2), kCycle);
    buffer->setFrameLength(kCycle);
    buffer->setCaptureTime(cycleTime(cycle));
    buffer->setSampleTime(sampleTime);
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < kCycle; ++i) {
            const int64_t frame = int64_t(cycle) * kCycle + i;
            buffer->floatChannelData()[c][i] = frame % int64_t(kRate) == 0 ? 1.0f : kLevel;
        }
    return buffer;
}

struct HoldUp {
    const char *name;
    int heldCycles; // cycles whose buffers come late, together with the first on time again
    int lostCycles; // cycles after those that never come (the capture's time jumps over them)
    double inCycle; // a late delivery comes this far into the cycle it is late for
};

class LateDeliveryTest : public ::testing::TestWithParam<HoldUp> {};

} // namespace

// A source delivered late in bursts, or losing cycles outright, as a loaded machine does it:
// however it comes, every click stays exactly on its second in the mix (nothing is played later
// than its time, so nothing adds up), and what is reported lost is exactly what the mix lacks.
TEST_P(LateDeliveryTest, ClicksKeepTheirSecondAndTheLossReportedIsTheSilenceInTheMix)
{
    const HoldUp holdUp = GetParam();
    test::LivePlayerRig rig;
    ASSERT_TRUE(rig.start(kRate, "Source"));

    // When each cycle's buffer is handed on: before the render of the cycle after it, or with
    // a burst, or never.
    std::map<int, std::vector<int>> deliveredBefore; // render cycle -> captured cycles
    for (int b = 0; b < kCycles; ++b) {
        const int phase = b % kEvery;
        const int start = kEvery / 2;
        if (b >= kEvery && phase >= start && phase < start + holdUp.heldCycles) {
            deliveredBefore[b - phase + start + holdUp.heldCycles + holdUp.lostCycles + 1]
                .push_back(b);
            continue;
        }
        const int afterHeld = phase - start - holdUp.heldCycles;
        if (b >= kEvery && afterHeld >= 0 && afterHeld < holdUp.lostCycles)
            continue;
        deliveredBefore[b + 1].push_back(b);
    }

    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const auto &due = deliveredBefore[cycle];
        const bool late = due.size() > 1;
        rig.renderCycle(kCycle, late ? uint32_t(holdUp.inCycle * kCycle) : 0, cycleTime(cycle),
                        [&] {
                            for (const int b : due)
                                rig.schedule(captured(b, int64_t(b) * kCycle));
                        });
    }
    rig.engine.stop();

    // Where the source began (the first frame it is heard) up to a second before the end.
    const auto [first, clicks, silent] = test::listen(rig.heard, size_t(kRate));
    ASSERT_LT(first, size_t(kRate));
    ASSERT_GT(clicks.size(), size_t(30));
    for (size_t click : clicks)
        ASSERT_EQ((click - clicks.front()) % size_t(kRate), 0u)
            << "a click " << (click - clicks.front()) % size_t(kRate)
            << " frames off its second at " << double(click) / kRate << " s";
    const double reported = rig.lost->lostSeconds("Source") * kRate;
    EXPECT_NEAR(reported, double(silent), 2.0) << "lost frames reported against silent in the mix";
}

INSTANTIATE_TEST_SUITE_P(HoldUps, LateDeliveryTest,
                         ::testing::Values(HoldUp{"LateWithinItsCycle", 1, 0, 0.3},
                                           HoldUp{"LateByACycle", 1, 0, 0.0},
                                           HoldUp{"LateBySeveralCycles", 4, 0, 0.0},
                                           HoldUp{"LateByTenCycles", 10, 0, 0.6},
                                           HoldUp{"AGapOfTwoCycles", 0, 2, 0.0},
                                           HoldUp{"ABurstAfterAGap", 3, 2, 0.0},
                                           HoldUp{"ALongBurstAfterAGap", 8, 5, 0.4}),
                         [](const auto &info) { return std::string(info.param.name); });
