#pragma once

#include "audio/OutputDriver.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace corvella {

class PipeWireAudioHardware;

// Renders an engine's graph into a playback stream to the default sink. The stream does not
// follow the default sink by itself: when the default sink changes, or the stream loses its
// sink or fails, the configuration change is reported (once per start) and the engine restarts
// on the new default. When the audio service goes away, the graph goes on rendering at the
// clock's pace (unheard) and a new stream takes over once the service is back; only if it is not
// back within `serviceReturnTimeout` is the change reported. Start and stop: the engine's
// thread, never the PipeWire loop's.
class PipeWireOutputDriver final : public OutputDriver {
public:
    static constexpr std::chrono::milliseconds kServiceReturnTimeout{30000};

    explicit PipeWireOutputDriver(
        std::shared_ptr<PipeWireAudioHardware> hardware,
        std::chrono::milliseconds serviceReturnTimeout = kServiceReturnTimeout);
    ~PipeWireOutputDriver() override;

    std::optional<AudioError> start(const AudioFormat &format, RenderCallback render,
                                    ChangeCallback configurationChanged) override;
    void stop() override;

    struct Stream;

private:
    std::shared_ptr<PipeWireAudioHardware> m_hardware;
    const std::chrono::milliseconds m_serviceReturnTimeout;
    std::unique_ptr<Stream> m_stream;
};

} // namespace corvella
