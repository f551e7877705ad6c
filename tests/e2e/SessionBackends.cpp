/*
 * Points the static driver factories and the default hardware and workspace at one private
 * session, and clears all four again when the session ends.
 */
#include "SessionBackends.h"

#include "audio/AudioDrivers.h"
#include "capture/Workspace.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/pipewire/PipeWireAudioHardware.h"
#include "platform/pipewire/PipeWireInputDriver.h"
#include "platform/pipewire/PipeWireOutputDriver.h"

namespace corvella::e2e {

std::shared_ptr<LinuxWorkspace> sessionWorkspace(const PrivateAudioSession &session)
{
    LinuxWorkspace::Paths paths;
    // Assigning the list replaces any directories Paths starts with, so only the session's data
    // home is listed.
    paths.dataDirs = {session.dataHome()};
    return std::make_shared<LinuxWorkspace>(paths);
}

void installSessionBackends(const std::shared_ptr<PipeWireAudioHardware> &hardware,
                            const std::shared_ptr<LinuxWorkspace> &workspace)
{
    // The captured shared pointer keeps the hardware alive for as long as this factory exists,
    // even after the caller drops its own.
    AudioDrivers::setInputFactory([hardware](uint32_t id, int32_t &status) {
        return PipeWireInputDriver::make(hardware, id, status);
    });
    AudioDrivers::setOutputFactory(
        [hardware] { return std::make_shared<PipeWireOutputDriver>(hardware); });
    setDefaultAudioHardware(hardware);
    setDefaultWorkspace(workspace);
}

void removeSessionBackends()
{
    // Both factories hold a reference to the hardware, so clearing only the defaults below would
    // not release it.
    AudioDrivers::setInputFactory(nullptr);
    AudioDrivers::setOutputFactory(nullptr);
    setDefaultAudioHardware(nullptr);
    setDefaultWorkspace(nullptr);
}

} // namespace corvella::e2e
