#pragma once

#include "platform/pipewire/CaptureSlotRing.h"

#include <cstdint>
#include <cstdlib>

namespace corvella {

// A process call that runs only after the graph's next cycle has begun reads that cycle's clock:
// the audio it takes (the cycle before) is dated a cycle late, and the cycle it really belongs to
// is counted as missed. The call for the next cycle then reads the same clock again. Seeing that
// repeat, the earlier cycle goes back to its place: none of its audio was missed, and without the
// correction a cycle of silence would stand in the file before it and the next cycle's audio
// would be dropped as late.

// Whether `slot` may be such a cycle: it comes after a counted gap of at least its own length.
// The call for the cycle it names then follows within a fraction of a millisecond.
inline bool mayBeDatedACycleLate(const CaptureSlotRing::Slot &slot)
{
    return slot.cycleTime > 0 && slot.frames > 0 && slot.lostBefore >= slot.frames;
}

// `slot` as it should be handed on, given the cycle delivered after it.
inline CaptureSlotRing::Slot redatedBefore(CaptureSlotRing::Slot slot,
                                           const CaptureSlotRing::Slot &next, double rate)
{
    if (!mayBeDatedACycleLate(slot) || next.cycleTime <= 0 || rate <= 0 || next.lostBefore != 0)
        return slot;
    const double length = double(slot.frames) * 1e9 / rate;
    // The same cycle start, within the clock's jitter.
    if (double(std::llabs(next.cycleTime - slot.cycleTime)) > length / 4)
        return slot;
    slot.lostBefore -= slot.frames;
    slot.cycleTime -= int64_t(length);
    return slot;
}

} // namespace corvella
