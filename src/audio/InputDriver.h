#pragma once

#include "audio/AudioError.h"
#include "audio/AudioFormat.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace corvella {

// Captures one input device for an engine's input node. Made when the input node's audio unit
// is switched to a device; started and stopped with the engine.
class InputDriver {
public:
    // Receives `frames` captured frames, one pointer per channel of `format()`; `cycleTime`: when
    // the graph cycle that captured them began (monotonic ns, the clock of
    // OutputDriver::RenderCallback), if the driver knows; `missedBefore`: frames of the device's
    // audio that never reached the driver just before these (lost). Called on the driver's
    // capture thread only; it never blocks, allocates or frees.
    using CaptureCallback =
        std::function<void(const float *const *channels, uint32_t frames,
                           std::optional<int64_t> cycleTime, uint64_t missedBefore)>;

    virtual ~InputDriver() = default;

    // The format of the captured audio (the standard layout); absent when the device has none.
    // Any thread.
    virtual std::optional<AudioFormat> format() const = 0;

    // Starts capturing. On failure returns the error and nothing runs. The engine's thread.
    virtual std::optional<AudioError> start(CaptureCallback capture) = 0;

    // Stops capturing; when it returns the callback is not running and will not be called
    // again. Safe when not started. The engine's thread.
    virtual void stop() = 0;
};

} // namespace corvella
