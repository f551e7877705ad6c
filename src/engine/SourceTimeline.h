#pragma once

#include <cstdint>
#include <optional>

namespace corvella {

// Keeps one live source on its own timeline. For each captured buffer it is told where the
// buffer lies on the device's timeline and how much silence the source's player has played
// since the last buffer because nothing was there; it answers how much silence belongs before
// the buffer (frames that never came and whose time has not passed yet) and how many of its
// first frames to skip (audio that came after its time had passed, already played as silence).
// Either way everything after keeps its time. Frames of a jump during which the source was away
// (an application that quit and was started again: nothing of it played) are padded like lost
// ones but are not lost. One thread at a time.
class SourceTimeline {
public:
    struct Step {
        uint64_t padFrames = 0;
        uint32_t skipFrames = 0;
        // Frames of the source that the recording will not have, starting `lostAt` frames into
        // the source's timeline.
        uint64_t lostFrames = 0;
        uint64_t lostAt = 0;
    };

    // Silence played for audio that then came, up to `toleratedLate` frames, is not made up
    // for: the audio is kept and plays that much later, and the source's backlog lock brings it
    // back in time. Audio later than that is skipped, so a long hold-up does not leave a source
    // behind the others for long.
    // `absentFrames`: of the frames the time jumped over before this buffer, those during which
    // the source was away.
    Step next(std::optional<int64_t> sampleTime, uint32_t frames, uint64_t underrunFrames,
              uint64_t toleratedLate = 0, uint64_t absentFrames = 0);

private:
    std::optional<int64_t> m_expected;
    uint64_t m_position = 0;
    uint64_t m_silencePlayed = 0;
    bool m_catchingUp = false;
};

} // namespace corvella
