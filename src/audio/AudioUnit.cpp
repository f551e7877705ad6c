/*
 * Forwards each device choice to the callable supplied at construction.
 */
#include "audio/AudioUnit.h"

namespace corvella {

int32_t AudioUnit::setCurrentDevice(uint32_t deviceID)
{
    return m_select(deviceID);
}

} // namespace corvella
