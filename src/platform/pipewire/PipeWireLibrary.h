#pragma once

namespace corvella::PipeWireLibrary {

// Initialises libpipewire once for the process. Any thread.
void ensureInitialized();

} // namespace corvella::PipeWireLibrary
