#pragma once

#include "PrivateAudioSession.h"

#include <memory>

namespace corvella {
class PipeWireAudioHardware;
class LinuxWorkspace;
} // namespace corvella

namespace corvella::e2e {

// The desktop as the session's programs see it: its own desktop entries, nothing of the host's.
std::shared_ptr<LinuxWorkspace> sessionWorkspace(const PrivateAudioSession &session);

// Makes engines record through this hardware and workspace: the default hardware and workspace
// and the PipeWire input and output drivers; removeSessionBackends undoes it. Main thread.
void installSessionBackends(const std::shared_ptr<PipeWireAudioHardware> &hardware,
                            const std::shared_ptr<LinuxWorkspace> &workspace);
void removeSessionBackends();

} // namespace corvella::e2e
