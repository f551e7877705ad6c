#pragma once

#include "audio/AudioError.h"
#include "audio/AudioFormat.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace corvella {

// What renders an engine's graph: something that, while started, calls the render callback
// whenever it needs `frames` frames of output, and says when its output changed.
//
// A driver is owned by one engine and started and stopped by it, one call at a time, never
// from inside the render callback.
class OutputDriver {
public:
    // Fills one pointer per channel with `frames` frames of non-interleaved float. `cycleTime`:
    // when the graph cycle these frames are played in began (monotonic ns), if the driver knows;
    // the same clock as a capture's PcmBuffer::captureTime. Called on the driver's render thread
    // only; it never blocks, allocates or frees.
    using RenderCallback = std::function<void(float *const *channels, uint32_t frames,
                                              std::optional<int64_t> cycleTime)>;
    // The output device or its format changed, so the engine must stop. Any thread except the
    // render thread; the engine does the stopping later, on a thread of its own.
    using ChangeCallback = std::function<void()>;

    virtual ~OutputDriver() = default;

    // Starts rendering `format` (the standard layout at the engine's rate and channel count).
    // On failure returns the error and nothing runs. The engine's thread.
    virtual std::optional<AudioError> start(const AudioFormat &format, RenderCallback render,
                                            ChangeCallback configurationChanged) = 0;

    // Connects the output ahead of start(), playing silence, so that streams made before the
    // start find the output's device already running their graph; start() then takes it over
    // (or connects anew when it was lost meanwhile), stop() ends it. Failures are left to
    // start() to report. Nothing to do for a driver without a device. The engine's thread.
    virtual void open(const AudioFormat &) {}

    // Stops rendering; when it returns, the render callback is not running and will not be
    // called again. Safe when not started. The engine's thread.
    virtual void stop() = 0;
};

} // namespace corvella
