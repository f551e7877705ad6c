#pragma once

#include "audio/OutputDriver.h"

#include <atomic>
#include <memory>

namespace corvella {

class PipeWireAudioHardware;

// Renders an engine's graph into a playback stream to the default sink. The stream does not
// follow the default sink by itself: when the default sink changes, or the stream loses its
// sink or fails, the configuration change is reported (once per start) and the engine restarts
// on the new default. Start and stop: the engine's thread, never the PipeWire loop's.
class PipeWireOutputDriver final : public OutputDriver {
public:
    explicit PipeWireOutputDriver(std::shared_ptr<PipeWireAudioHardware> hardware);
    ~PipeWireOutputDriver() override;

    std::optional<AudioError> start(const AudioFormat &format, RenderCallback render,
                                    ChangeCallback configurationChanged) override;
    void stop() override;

    struct Stream;

private:
    std::shared_ptr<PipeWireAudioHardware> m_hardware;
    std::unique_ptr<Stream> m_stream;
};

} // namespace corvella
