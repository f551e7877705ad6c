#include "platform/pipewire/InputCycleDating.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvella;

namespace {

constexpr double kRate = 48000;
constexpr uint32_t kQuantum = 1024;
constexpr double kCycleNs = kQuantum * 1e9 / kRate;
constexpr double kUnknown = -1;

// One process call: when the newest waiting cycle began (in cycles of the stream's quantum; or
// unknown), the graph's position then, the waiting buffers' lengths; and what they must get.
struct Call {
    double nowCycles;
    double ticks;
    std::vector<uint32_t> frames;
    std::vector<double> expectedCycles; // when each buffer's cycle began, in cycles (or unknown)
    uint64_t expectedMissed;
};

struct Case {
    const char *name;
    double graphRate;
    std::vector<Call> calls;
};

class InputCycleDatingTest : public ::testing::TestWithParam<Case> {};

} // namespace

// Each waiting buffer gets the time of the cycle it was captured in, and frames the graph ran
// without the stream are counted before the buffer that follows them, so nothing after them
// moves; the position counts only where the graph's clock moved as far.
TEST_P(InputCycleDatingTest, DatesEachBufferByItsCycleAndCountsTheCyclesTheStreamMissed)
{
    const Case c = GetParam();
    InputCycleDating dating(kRate);
    for (size_t n = 0; n < c.calls.size(); ++n) {
        const Call &call = c.calls[n];
        InputCycleDating::Report report;
        if (call.nowCycles != kUnknown)
            report.now = int64_t(1e9 + call.nowCycles * kCycleNs);
        report.ticks = uint64_t(call.ticks);
        report.graphRate = c.graphRate;
        std::vector<InputCycleDating::Dated> dated(call.frames.size());
        dating.date(report, call.frames.data(), call.frames.size(), dated.data());
        for (size_t i = 0; i < dated.size(); ++i) {
            SCOPED_TRACE("call " + std::to_string(n) + " buffer " + std::to_string(i));
            if (call.expectedCycles[i] == kUnknown) {
                EXPECT_FALSE(dated[i].cycleTime);
            } else {
                ASSERT_TRUE(dated[i].cycleTime);
                EXPECT_NEAR(double(*dated[i].cycleTime), 1e9 + call.expectedCycles[i] * kCycleNs,
                            2);
            }
            EXPECT_EQ(dated[i].missedBefore, i == 0 ? call.expectedMissed : 0u);
        }
    }
}

namespace {

// A call at cycle `k` whose graph position is at the same cycle, with `buffers` waiting.
Call at(double k, size_t buffers = 1, uint64_t missed = 0, double graphRate = kRate)
{
    Call call{
        k, k * kQuantum * graphRate / kRate, std::vector<uint32_t>(buffers, kQuantum), {}, missed};
    for (size_t i = 0; i < buffers; ++i)
        call.expectedCycles.push_back(k - double(buffers - 1 - i));
    return call;
}

const Case kAnotherDriver{"AnotherDriversPositionIsNoLoss",
                          kRate,
                          {at(0), at(1), Call{2, 10'000'000, {kQuantum}, {2}, 0}, at(3, 1, 0)}};
const Case kUnknownTime{"AnUnknownTimeCountsNothing",
                        kRate,
                        {at(0), Call{kUnknown, 1 * kQuantum, {kQuantum}, {kUnknown}, 0}, at(3)}};
const Case kBack{
    "APositionThatGoesBackIsNoLoss", kRate, {at(4), Call{5, 2 * kQuantum, {kQuantum}, {5}, 0}}};

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Calls, InputCycleDatingTest,
    ::testing::Values(
        Case{"EveryCycleOnTime", kRate, {at(0), at(1), at(2), at(3)}},
        Case{"ALateCallTakesTwoWaitingCycles", kRate, {at(0), at(2, 2), at(3)}},
        Case{"AMissedCycle", kRate, {at(0), at(1), at(3, 1, kQuantum), at(4)}},
        Case{"ABurstAfterFourMissedCycles", kRate, {at(0), at(6, 2, 4 * kQuantum), at(7)}},
        Case{"AGraphAtTwiceTheRate",
             2 * kRate,
             {at(0, 1, 0, 2 * kRate), at(2, 1, kQuantum, 2 * kRate), at(4, 2, 0, 2 * kRate)}},
        kAnotherDriver, kUnknownTime, kBack),
    [](const auto &info) { return std::string(info.param.name); });
