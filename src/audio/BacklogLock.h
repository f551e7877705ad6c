#pragma once

#include <cstdint>

namespace corvella {

// Holds a live source's backlog near a target by the rate at which its frames are read: a
// second-order loop that, once per window, compares the lowest backlog left after a cycle with
// the target and sets the read ratio from a proportional and an integral part, so a constant
// clock difference is followed without a remaining error. Render thread only.
class BacklogLock {
public:
    static constexpr double kWindowSeconds = 0.25;
    // Loop gains per second: a natural frequency of 0.5 rad/s, critically damped.
    static constexpr double kProportional = 1.0;
    static constexpr double kIntegral = 0.25;
    static constexpr double kMaxCorrection = 0.02;

    BacklogLock(double sampleRate, uint32_t targetFrames);

    // After a cycle that read `frames` frames and left `backlog` queued.
    void update(int64_t backlog, uint32_t frames);
    // Forgets the window so far.
    void restartWindow();
    // Input frames to read per output frame.
    double ratio() const { return m_ratio; }

private:
    double m_sampleRate;
    double m_target;
    int64_t m_lowest;
    uint64_t m_windowFrames = 0;
    uint64_t m_frames = 0;
    double m_integral = 0;
    double m_ratio = 1;
};

} // namespace corvella
