#pragma once

#include "audio/OutputDriver.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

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

    // Opened ahead of the start, the stream is linked to the default sink and plays silence, so
    // that the streams of ours made before the start (taps, microphones: one driver group) run
    // on the sink's driver from their first cycle instead of moving to it when the output comes.
    void open(const AudioFormat &format) override;
    std::optional<AudioError> start(const AudioFormat &format, RenderCallback render,
                                    ChangeCallback configurationChanged) override;
    void stop() override;

    struct Stream;

private:
    // A new stream, playing on a sink when this returns without an error (silent while `render`
    // is empty); whatever ran before is stopped.
    std::optional<AudioError> connect(const AudioFormat &format, RenderCallback render);
    void activate(ChangeCallback configurationChanged);

    std::shared_ptr<PipeWireAudioHardware> m_hardware;
    const std::chrono::milliseconds m_serviceReturnTimeout;
    std::unique_ptr<Stream> m_stream;
    std::optional<AudioError> m_openFailure; // until the start it was opened for
};

} // namespace corvella
