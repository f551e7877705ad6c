#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace corvella {

// Dates the buffers that one process call of a capture stream finds waiting, on the graph's
// clock, and counts the frames the stream never got. A call that came late may find several
// cycles waiting: each is timed back from the newest by the lengths of those after it. A cycle
// the graph ran without this stream (its call came too late for it) shows as the graph's
// position moving on further than the frames handed on: those frames are missing before the
// oldest buffer, so everything after keeps its time. The position counts only where the
// graph's clock moved as far (a stream moved to another driver starts a position of its own).
// Real-time safe; the stream's data thread only.
class InputCycleDating {
public:
    // What the stream's time report said at this call.
    struct Report {
        std::optional<int64_t> now; // when the newest waiting cycle began, ns; absent: unknown
        uint64_t ticks = 0;         // the graph's position then, in frames of `graphRate`
        double graphRate = 0;       // frames per second of `ticks` (0: unknown)
    };
    struct Dated {
        std::optional<int64_t> cycleTime; // when the graph cycle of the buffer began
        uint64_t missedBefore = 0;        // frames that never came just before the buffer
    };

    // `rate`: the stream's own frames per second.
    explicit InputCycleDating(double rate) : m_rate(rate) {}

    // Dates `count` waiting buffers of `frames[i]` frames, oldest first, into `dated`.
    void date(const Report &report, const uint32_t *frames, size_t count, Dated *dated)
    {
        if (count == 0)
            return;
        uint64_t after = 0; // frames of the buffers after the one being dated
        for (size_t i = 0; i < count; ++i)
            after += frames[i];
        for (size_t i = 0; i < count; ++i) {
            after -= frames[i];
            dated[i] = {};
            if (report.now && m_rate > 0)
                dated[i].cycleTime = *report.now - int64_t(double(after) * 1e9 / m_rate);
        }
        dated[0].missedBefore = missedBefore(report, dated[0].cycleTime, frames, count);
        const bool known = report.now && report.graphRate > 0 && m_rate > 0;
        m_expected.reset();
        if (known) {
            // Where the next call's oldest buffer begins if nothing is missed in between.
            const double newest = double(frames[count - 1]);
            m_expected = Position{double(report.ticks) + newest * report.graphRate / m_rate,
                                  double(*report.now) + newest * 1e9 / m_rate};
        }
    }

private:
    // Agreement asked of the graph's position and clock over a jump.
    static constexpr double kToleranceNs = 1'000'000;

    struct Position {
        double ticks = 0;
        double ns = 0;
    };

    uint64_t missedBefore(const Report &report, const std::optional<int64_t> &oldestTime,
                          const uint32_t *frames, size_t count) const
    {
        if (!m_expected || !oldestTime || !(report.graphRate > 0) || !(m_rate > 0))
            return 0;
        uint64_t before = 0; // frames of the buffers before the newest
        for (size_t i = 0; i + 1 < count; ++i)
            before += frames[i];
        const double oldestTicks =
            double(report.ticks) - double(before) * report.graphRate / m_rate;
        const double jumpTicks = oldestTicks - m_expected->ticks;
        const double jumpNs = double(*oldestTime) - m_expected->ns;
        if (jumpTicks < 0.5 || std::abs(jumpTicks * 1e9 / report.graphRate - jumpNs) > kToleranceNs)
            return 0;
        return uint64_t(std::llround(jumpTicks * m_rate / report.graphRate));
    }

    double m_rate;
    std::optional<Position> m_expected;
};

} // namespace corvella
