#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvella {

// Holds a live source's backlog where its start left it (how far behind its capture the source
// plays, the same for every source started together) by the rate at which its frames are read.
// Once per window it takes the lowest backlog left after a cycle (the least jittery measure
// there is) and runs two loops on it:
// - a frequency loop follows the slope of that backlog, so a source on a clock of its own is
//   read at its own rate within seconds, whatever the backlog's offset. The slope is taken over
//   the two halves of the last few seconds and counts only where both agree: a drift shows in
//   both, a step (a buffer arriving a cycle late, the start) in one;
// - a gentle offset loop moves the backlog to its target at a small, bounded deviation (at most
//   0.1 %, under two cents), so a source on the output's own clock keeps its pitch and a surplus
//   left by the start or an outage drains without a jump (a second of it in 17 minutes).
// Render thread only.
class BacklogLock {
public:
    static constexpr double kWindowSeconds = 0.25;
    // Windows in each half of the history the slope is taken from, at most.
    static constexpr std::size_t kHalfWindows = 8;
    // Share of the measured rate error taken per window.
    static constexpr double kFrequencyGain = 0.25;
    // Deviation per second of backlog offset, and its bound.
    static constexpr double kOffsetGain = 0.03;
    static constexpr double kMaxOffsetCorrection = 0.001;
    static constexpr double kMaxCorrection = 0.02;

    explicit BacklogLock(double sampleRate);

    // After a cycle that read `frames` frames and left `backlog` queued, to be held at `target`.
    void update(int64_t backlog, uint32_t frames, int64_t target);
    // Forgets the window so far and the slope history: a backlog that ran out was a late or
    // lost delivery, which the source's timeline makes up for, and says nothing about the
    // clocks.
    void restartWindow();
    // Input frames to read per output frame.
    double ratio() const { return 1 + m_frequency + m_offset; }

private:
    struct Window {
        double offset;    // backlog less target, seconds
        double deviation; // the ratio's deviation from 1 while it was played
        double seconds;   // how long it lasted
    };
    void followFrequency(Window window);
    // The source's rate error over the windows from `newest` to `oldest`.
    double rateError(std::size_t newest, std::size_t oldest) const;

    double m_sampleRate;
    int64_t m_lowest;
    uint64_t m_windowFrames = 0;
    uint64_t m_frames = 0;
    // The last windows, newest first, and how many of them are valid.
    std::array<Window, 2 * kHalfWindows + 1> m_history{};
    std::size_t m_historyCount = 0;
    double m_frequency = 0;
    double m_offset = 0;
};

} // namespace corvella
