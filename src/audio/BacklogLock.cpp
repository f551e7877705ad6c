#include "audio/BacklogLock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvella {

BacklogLock::BacklogLock(double sampleRate)
    : m_sampleRate(sampleRate), m_lowest(std::numeric_limits<int64_t>::max()),
      m_windowFrames(uint64_t(sampleRate * kWindowSeconds))
{
}

void BacklogLock::update(int64_t backlog, uint32_t frames, int64_t target)
{
    m_lowest = std::min(m_lowest, backlog);
    m_frames += frames;
    if (m_frames < m_windowFrames)
        return;
    // A backlog that ran out is a late or lost delivery, which the source's timeline makes up
    // for; it says nothing about the clocks (where the target is none, it is no offset).
    if (m_lowest <= 0 && target > 0) {
        restartWindow();
        return;
    }
    const double offset = double(m_lowest - target) / m_sampleRate;
    followFrequency({offset, ratio() - 1, double(m_frames) / m_sampleRate});
    m_offset = std::clamp(kOffsetGain * offset, -kMaxOffsetCorrection, kMaxOffsetCorrection);
    m_lowest = std::numeric_limits<int64_t>::max();
    m_frames = 0;
}

void BacklogLock::followFrequency(Window window)
{
    std::copy_backward(m_history.begin(), m_history.end() - 1, m_history.end());
    m_history[0] = window;
    m_historyCount = std::min(m_historyCount + 1, m_history.size());
    // Soon after a start or a gap the halves are shorter, so a fast clock is caught before its
    // backlog runs out.
    const std::size_t half = (m_historyCount - 1) / 2;
    if (half < 2)
        return;
    const double newer = rateError(0, half);
    const double older = rateError(half, 2 * half);
    if ((newer > 0) != (older > 0))
        return;
    const double sourceError = std::abs(newer) < std::abs(older) ? newer : older;
    m_frequency = std::clamp(m_frequency + kFrequencyGain * (sourceError - m_frequency),
                             -kMaxCorrection, kMaxCorrection);
}

double BacklogLock::rateError(std::size_t newest, std::size_t oldest) const
{
    // The backlog grows by how much faster the source runs than it was read: its rate error is
    // the slope plus the deviation the reader had over the same windows.
    double read = 0, seconds = 0;
    for (std::size_t i = newest; i < oldest; ++i) {
        read += m_history[i].deviation * m_history[i].seconds;
        seconds += m_history[i].seconds;
    }
    return (m_history[newest].offset - m_history[oldest].offset + read) / seconds;
}

void BacklogLock::restartWindow()
{
    m_lowest = std::numeric_limits<int64_t>::max();
    m_frames = 0;
    m_historyCount = 0;
}

} // namespace corvella
