#pragma once

#include <memory>

namespace corvella {

class PipeWireAudioHardware;

// Makes the running program record through PipeWire: installs the PipeWire audio hardware as the
// default hardware and the PipeWire output and input drivers as the engines' drivers; everything it
// created in PipeWire is destroyed when the application quits. When no PipeWire session can be
// reached it still installs them: listings are empty and starting a recording fails with a
// message. Returns the hardware. Main thread, once, before AppState::shared().
std::shared_ptr<PipeWireAudioHardware> installPipeWireBackends();

} // namespace corvella
