#include "app/Platform.h"

#include "capture/Workspace.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/pipewire/PipeWireBackends.h"

#include <memory>

namespace corvella::Platform {

void install()
{
    setDefaultWorkspace(std::make_shared<LinuxWorkspace>());
    installPipeWireBackends();
}

} // namespace corvella::Platform
