#include "app/Platform.h"

#include "capture/Workspace.h"
#include "platform/linux/AllocatorMemory.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/pipewire/PipeWireAudioHardware.h"
#include "platform/pipewire/PipeWireBackends.h"
#include "platform/pipewire/PipeWireMicrophonePermission.h"
#include "session/AppState.h"

#include <QTimer>

#include <memory>

namespace corvella::Platform {

namespace {

// Once a recording has ended and its file is final, what its threads and buffers held goes
// back to the system, on the next turn of the event loop, after what was let go of with
// deleteLater() meanwhile.
void releaseMemoryAfterRecordings(AppState &state)
{
    QObject::connect(&state, &AppState::isBusyChanged, &state, [&state] {
        if (!state.isBusy())
            QTimer::singleShot(0, &state, [] { AllocatorMemory::releaseFree(); });
    });
}

} // namespace

void install()
{
    AllocatorMemory::limitArenas();
    setDefaultWorkspace(std::make_shared<LinuxWorkspace>());
    auto hardware = installPipeWireBackends();
    AppState::setDefaultAudioServiceProbe([hardware] { return hardware->isConnected(); });
    AppState::setDefaultMicrophonePermissionRequester(
        [permission = PipeWireMicrophonePermission(hardware)] { return permission.request(); });
    releaseMemoryAfterRecordings(AppState::shared());
}

} // namespace corvella::Platform
