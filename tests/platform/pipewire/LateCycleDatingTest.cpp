#include "platform/pipewire/LateCycleDating.h"

#include <gtest/gtest.h>

using namespace corvella;

namespace {

constexpr double kRate = 48000;
constexpr uint32_t kQuantum = 1024;
constexpr int64_t kCycleNs = int64_t(kQuantum * 1e9 / kRate);
constexpr int64_t kStart = 1'000'000'000'000;

CaptureSlotRing::Slot slot(uint64_t lostBefore, int64_t cycleTime)
{
    return {nullptr, kQuantum, lostBefore, cycleTime};
}

} // namespace

TEST(LateCycleDating, OnlyACycleAfterAGapOfItsOwnLengthIsSuspect)
{
    EXPECT_TRUE(mayBeDatedACycleLate(slot(kQuantum, kStart)));
    EXPECT_TRUE(mayBeDatedACycleLate(slot(3 * kQuantum, kStart)));
    EXPECT_FALSE(mayBeDatedACycleLate(slot(0, kStart)));
    EXPECT_FALSE(mayBeDatedACycleLate(slot(kQuantum / 2, kStart)));
    EXPECT_FALSE(mayBeDatedACycleLate(slot(kQuantum, 0))); // an untimed cycle
}

TEST(LateCycleDating, ACycleWhoseClockTheNextRepeatsGoesBackACycle)
{
    struct Case {
        const char *what;
        CaptureSlotRing::Slot slot;
        CaptureSlotRing::Slot next;
        uint64_t lostBefore;
        int64_t cycleTime;
    };
    const Case cases[] = {
        // Read after the next cycle began: the next call repeats its clock. Nothing was missed.
        {"one cycle counted missed, clock repeated", slot(kQuantum, kStart), slot(0, kStart), 0,
         kStart - kCycleNs},
        {"repeated within the clock's jitter", slot(kQuantum, kStart), slot(0, kStart + 40'000), 0,
         kStart - kCycleNs},
        // A longer gap: only the cycle it took for its own is given back.
        {"three cycles counted missed", slot(3 * kQuantum, kStart), slot(0, kStart), 2 * kQuantum,
         kStart - kCycleNs},
        // The graph really did not run a cycle: the next one comes a cycle on.
        {"a real gap", slot(kQuantum, kStart), slot(0, kStart + kCycleNs), kQuantum, kStart},
        {"the next after a gap of its own", slot(kQuantum, kStart), slot(kQuantum, kStart),
         kQuantum, kStart},
        {"no gap before it", slot(0, kStart), slot(0, kStart), 0, kStart},
        {"the next untimed", slot(kQuantum, kStart), slot(0, 0), kQuantum, kStart},
    };
    for (const Case &c : cases) {
        const auto dated = redatedBefore(c.slot, c.next, kRate);
        EXPECT_EQ(dated.lostBefore, c.lostBefore) << c.what;
        EXPECT_NEAR(double(dated.cycleTime), double(c.cycleTime), 1.0) << c.what;
        EXPECT_EQ(dated.frames, c.slot.frames) << c.what;
    }
}
