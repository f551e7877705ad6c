#pragma once

#include "capture/AudioHardware.h"
#include "capture/SystemAudioTapProbe.h"

#include <memory>

namespace corvella {

// Probes by creating a short-lived private tap on all system audio and destroying it at once.
// Any thread.
class CoreAudioTapProbe final : public SystemAudioTapProbe {
public:
    explicit CoreAudioTapProbe(std::shared_ptr<AudioHardware> hardware);

    // Throws CoreAudioError when the tap cannot be created.
    void probe() override;

private:
    std::shared_ptr<AudioHardware> m_hardware;
};

} // namespace corvella
