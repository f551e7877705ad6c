#include "platform/pipewire/PipeWireLibrary.h"

#include <pipewire/pipewire.h>

#include <mutex>

namespace corvella::PipeWireLibrary {

void ensureInitialized()
{
    // Never deinitialised: objects may still be released during static destruction.
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

} // namespace corvella::PipeWireLibrary
