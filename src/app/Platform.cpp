#include "app/Platform.h"

#include "capture/Workspace.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/pipewire/PipeWireAudioHardware.h"
#include "platform/pipewire/PipeWireBackends.h"
#include "platform/pipewire/PipeWireMicrophonePermission.h"
#include "session/AppState.h"

#include <memory>

namespace corvella::Platform {

void install()
{
    setDefaultWorkspace(std::make_shared<LinuxWorkspace>());
    auto hardware = installPipeWireBackends();
    AppState::setDefaultAudioServiceProbe([hardware] { return hardware->isConnected(); });
    AppState::setDefaultMicrophonePermissionRequester(
        [permission = PipeWireMicrophonePermission(hardware)] { return permission.request(); });
}

} // namespace corvella::Platform
