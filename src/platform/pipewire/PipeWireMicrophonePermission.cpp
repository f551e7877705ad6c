/*
 * Answers a microphone request by asking the hardware on a background thread.
 */
#include "platform/pipewire/PipeWireMicrophonePermission.h"

#include "platform/pipewire/PipeWireAudioHardware.h"

namespace corvella {

PipeWireMicrophonePermission::PipeWireMicrophonePermission(
    std::shared_ptr<PipeWireAudioHardware> hardware)
    : m_hardware(std::move(hardware))
{
}

Task<bool> PipeWireMicrophonePermission::request() const
{
    // The lambda's own reference keeps the hardware alive for the check; null means false.
    auto hardware = m_hardware;
    co_return co_await runInBackground(
        [hardware] { return hardware && hardware->canSeeAudioSources(); });
}

} // namespace corvella
