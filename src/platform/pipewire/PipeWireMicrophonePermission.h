#pragma once

#include "support/Task.h"

#include <memory>

namespace corvella {

class PipeWireAudioHardware;

// Microphone access as PipeWire grants it: outside a sandbox there is no per-application prompt,
// so access is granted when the PipeWire core accepts this client and lets it see audio sources
// (a sandbox's portal hides them otherwise). Main thread.
class PipeWireMicrophonePermission {
public:
    explicit PipeWireMicrophonePermission(std::shared_ptr<PipeWireAudioHardware> hardware);

    Task<bool> request() const;

private:
    std::shared_ptr<PipeWireAudioHardware> m_hardware;
};

} // namespace corvella
