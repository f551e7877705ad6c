#include "engine/SourceTimeline.h"

#include <algorithm>

namespace corvella {

SourceTimeline::Step SourceTimeline::next(std::optional<int64_t> sampleTime, uint32_t frames,
                                          uint64_t underrunFrames, uint64_t toleratedLate,
                                          uint64_t absentFrames)
{
    Step step;
    m_silencePlayed += underrunFrames;
    // A time that goes back is a new timeline (a device that started again), not a loss.
    const uint64_t gap = sampleTime && m_expected && *sampleTime > *m_expected
                             ? uint64_t(*sampleTime - *m_expected)
                             : 0;
    const uint64_t covered = std::min(gap, m_silencePlayed);
    m_silencePlayed -= covered;
    step.padFrames = gap - covered;
    // Once a hold-up is being skipped, it is skipped to its end.
    if (m_silencePlayed <= toleratedLate && !m_catchingUp)
        m_silencePlayed = 0;
    step.skipFrames = uint32_t(std::min<uint64_t>(m_silencePlayed, frames));
    m_silencePlayed -= step.skipFrames;
    m_catchingUp = m_silencePlayed > 0;
    // Audio that came too late was there and is left out: lost even after an absence.
    step.lostFrames = gap - std::min(gap, absentFrames) + step.skipFrames;
    step.lostAt = m_position;
    m_position += gap + frames;
    if (sampleTime)
        m_expected = *sampleTime + frames;
    else if (m_expected)
        *m_expected += frames;
    return step;
}

} // namespace corvella
