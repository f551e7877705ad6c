#include "app/Platform.h"

#include "capture/AudioHardware.h"
#include "capture/Workspace.h"
#include "platform/linux/LinuxWorkspace.h"
#if CORVELLA_HAVE_PIPEWIRE
#include "platform/pipewire/PipeWireAudioHardware.h"
#endif

#include <memory>

namespace corvella::Platform {

void install()
{
    setDefaultWorkspace(std::make_shared<LinuxWorkspace>());
#if CORVELLA_HAVE_PIPEWIRE
    setDefaultAudioHardware(std::make_shared<PipeWireAudioHardware>());
#endif
}

} // namespace corvella::Platform
