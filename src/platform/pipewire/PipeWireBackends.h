#pragma once

#include <memory>

namespace corvella {

class PipeWireAudioHardware;

// Makes the running program record through PipeWire: installs the PipeWire audio hardware as the
// default hardware, the PipeWire output and input drivers as the engines' drivers, and the
// PipeWire microphone permission as the application state's default requester; everything it
// created in PipeWire is destroyed when the application quits. When no PipeWire session can be
// reached it still installs them: listings are empty and starting a recording fails with a
// message. Returns the hardware. Main thread, once, before AppState::shared().
std::shared_ptr<PipeWireAudioHardware> installPipeWireBackends();

} // namespace corvella
