#pragma once

#include <cstdint>
#include <optional>

namespace corvella {

// When a tapped buffer begins: its first frame counted from the start of the tap, at the rate of
// the tap's format.
struct AudioTime {
    int64_t sampleTime = 0;
    double sampleRate = 0;
    // When the graph cycle that captured the first frame began (monotonic ns), when known.
    std::optional<int64_t> captureTime;
    // Frames of the buffer that are silence standing in for audio the tap could not keep.
    uint32_t lostFrames = 0;
};

} // namespace corvella
