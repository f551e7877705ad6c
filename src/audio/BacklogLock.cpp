#include "audio/BacklogLock.h"

#include <algorithm>
#include <limits>

namespace corvella {

BacklogLock::BacklogLock(double sampleRate, uint32_t targetFrames)
    : m_sampleRate(sampleRate), m_target(targetFrames),
      m_lowest(std::numeric_limits<int64_t>::max()),
      m_windowFrames(uint64_t(sampleRate * kWindowSeconds))
{
}

void BacklogLock::update(int64_t backlog, uint32_t frames)
{
    m_lowest = std::min(m_lowest, backlog);
    m_frames += frames;
    if (m_frames < m_windowFrames)
        return;
    // A backlog that ran out is a late or lost delivery, which the source's timeline makes up
    // for; it says nothing about the clocks.
    if (m_lowest <= 0) {
        restartWindow();
        return;
    }
    const double window = double(m_frames) / m_sampleRate;
    const double error = (double(m_lowest) - m_target) / m_sampleRate;
    m_integral =
        std::clamp(m_integral + kIntegral * error * window, -kMaxCorrection, kMaxCorrection);
    m_ratio = 1 + std::clamp(m_integral + kProportional * error, -kMaxCorrection, kMaxCorrection);
    restartWindow();
}

void BacklogLock::restartWindow()
{
    m_lowest = std::numeric_limits<int64_t>::max();
    m_frames = 0;
}

} // namespace corvella
