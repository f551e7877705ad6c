#include "audio/BacklogLock.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvella;

namespace {

constexpr double kRate = 48000;
constexpr uint32_t kCycle = 1024;
constexpr uint32_t kTarget = 1920;

struct LockRun {
    double worstDeviation = 0; // of the ratio from the source's true rate, in the tail
    double lowestBacklog = kTarget;
};

// Plays `seconds` of cycles against a source running `drift` fast whose backlog also jumps by
// `stepFrames` once, after a second; the tail is the last `tail` seconds.
LockRun play(double drift, int64_t stepFrames, double seconds, double tail)
{
    LockRun run;
    BacklogLock lock(kRate);
    double backlog = kTarget;
    const auto cycles = int64_t(seconds * kRate / kCycle);
    for (int64_t cycle = 0; cycle < cycles; ++cycle) {
        backlog += kCycle * (1 + drift) - kCycle * lock.ratio();
        if (cycle == int64_t(kRate / kCycle))
            backlog += double(stepFrames);
        lock.update(int64_t(backlog), kCycle, kTarget);
        run.lowestBacklog = std::min(run.lowestBacklog, backlog);
        if (double(cycle) * kCycle / kRate > seconds - tail)
            run.worstDeviation = std::max(run.worstDeviation, std::abs(lock.ratio() - 1 - drift));
    }
    return run;
}

} // namespace

// A step in the backlog (a buffer a cycle late for good, the start) is an offset, not a clock:
// the read rate never moves by more than the offset loop's bound.
TEST(BacklogLock, AStepMovesTheRateOnlyWithinTheOffsetBound)
{
    for (const int64_t step : {int64_t(kCycle), -int64_t(kCycle), int64_t(4 * kCycle)})
        EXPECT_LE(play(0, step, 120, 119).worstDeviation, BacklogLock::kMaxOffsetCorrection + 10e-6)
            << step;
}

// A source on another clock is read at its own rate within seconds, so its backlog never runs
// dry; what it piled up meanwhile drains within the offset bound.
TEST(BacklogLock, FollowsAClockDifferenceWithinSeconds)
{
    for (const double drift : {-0.01, -100e-6, 100e-6, 0.01}) {
        const LockRun run = play(drift, 0, 30, 20);
        EXPECT_LE(run.worstDeviation, BacklogLock::kMaxOffsetCorrection + 50e-6) << drift;
        EXPECT_GT(run.lowestBacklog, 0) << drift;
    }
}
