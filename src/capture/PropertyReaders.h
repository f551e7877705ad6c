#pragma once

// The readers every property read of the capture goes through: one fixed address (selector,
// scope, element 0), an exact check of the bytes returned, and a CoreAudioError that names the
// failed operation. Stateless; any thread.

#include "capture/AudioHardware.h"
#include "capture/CoreAudioError.h"

#include <QString>

#include <cstdint>
#include <cstring>
#include <vector>

namespace corvella {

// A list of object ids. Throws CoreAudioError.
std::vector<AudioObjectID> readArrayProperty(AudioHardware &hardware, uint32_t selector,
                                             uint32_t scope, AudioObjectID object);

// A string property. Throws CoreAudioError.
QString readStringProperty(AudioHardware &hardware, uint32_t selector, uint32_t scope,
                           AudioObjectID object);

// A fixed-size value of `byteSize` bytes read into `value`, which holds the initial value on
// entry. Throws CoreAudioError.
void readScalarProperty(AudioHardware &hardware, uint32_t selector, uint32_t scope,
                        AudioObjectID object, uint32_t byteSize, void *value);

// The typed form: the byte size is that of T. Throws CoreAudioError.
template <typename T>
T readScalarProperty(AudioHardware &hardware, uint32_t selector, uint32_t scope,
                     AudioObjectID object, T initialValue)
{
    T value = initialValue;
    readScalarProperty(hardware, selector, scope, object, uint32_t(sizeof(T)), &value);
    return value;
}

// The audio process object of a process. Throws CoreAudioError.
AudioObjectID processObjectID(AudioHardware &hardware, int32_t pid);

// The current default output device. Throws CoreAudioError.
AudioObjectID defaultOutputDeviceID(AudioHardware &hardware);

} // namespace corvella
