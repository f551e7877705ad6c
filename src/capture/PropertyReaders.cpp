/*
 * Turns the status codes and byte counts of AudioHardware reads into either a usable value or a
 * thrown CoreAudioError. Each reader asks the hardware and then checks what came back, because a
 * status of success alone does not show that the value exists or has the expected size. The
 * process and default-device lookups both start at the system object. Nothing is cached, so a
 * repeated call asks the hardware again.
 */
#include "capture/PropertyReaders.h"

namespace corvella {

namespace {

// Writes the selector in decimal, not as a four-character code, and adds no separator, which is
// why the callers' texts end in a space.
QString withSelector(const char *text, uint32_t selector)
{
    return QString::fromLatin1(text) + QString::number(selector);
}

} // namespace

std::vector<AudioObjectID> readArrayProperty(AudioHardware &hardware, uint32_t selector,
                                             uint32_t scope, AudioObjectID object)
{
    const AudioObjectPropertyAddress address{selector, scope, kAudioObjectPropertyElementMain};
    uint32_t size = 0;
    if (OSStatus status = hardware.getPropertyDataSize(object, address, 0, nullptr, size))
        throw CoreAudioError::osStatus(status, withSelector("get property size ", selector));
    // The division below would round such a size down and make the buffer smaller than the size
    // passed with it: 10 bytes would give 2 ids, which is room for 8.
    if (size % sizeof(AudioObjectID) != 0)
        throw CoreAudioError::osStatus(kAudioHardwareBadPropertySizeError,
                                       withSelector("invalid array property size ", selector));
    // An empty list is a valid result and needs no second read.
    if (size == 0)
        return {};

    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID), 0);
    // Goes in as the room in the buffer and comes back as the bytes written, which can differ from
    // `size` when the list changes between the two calls.
    uint32_t returned = size;
    if (OSStatus status =
            hardware.getPropertyData(object, address, 0, nullptr, returned, ids.data()))
        throw CoreAudioError::osStatus(status, withSelector("get property ", selector));
    if (returned > size || returned % sizeof(AudioObjectID) != 0)
        throw CoreAudioError::osStatus(kAudioHardwareBadPropertySizeError,
                                       withSelector("changed array property size ", selector));
    // Cuts off the zero-filled ids left at the end when the list has shrunk: with a size of 12 and
    // 8 bytes returned, two of three ids remain.
    ids.resize(returned / sizeof(AudioObjectID));
    return ids;
}

QString readStringProperty(AudioHardware &hardware, uint32_t selector, uint32_t scope,
                           AudioObjectID object)
{
    const AudioObjectPropertyAddress address{selector, scope, kAudioObjectPropertyElementMain};
    std::optional<QString> value;
    if (OSStatus status = hardware.getStringPropertyData(object, address, value))
        throw CoreAudioError::osStatus(status, withSelector("get string property ", selector));
    // Success without a string counts as an error, while a string that is present but empty is
    // returned as it is.
    if (!value)
        throw CoreAudioError::osStatus(kAudioHardwareBadObjectError,
                                       QStringLiteral("string property empty"));
    return *value;
}

void readScalarProperty(AudioHardware &hardware, uint32_t selector, uint32_t scope,
                        AudioObjectID object, uint32_t byteSize, void *value)
{
    const AudioObjectPropertyAddress address{selector, scope, kAudioObjectPropertyElementMain};
    uint32_t returned = byteSize;
    if (OSStatus status = hardware.getPropertyData(object, address, 0, nullptr, returned, value))
        throw CoreAudioError::osStatus(status, withSelector("get property ", selector));
    // A shorter answer could leave part of the caller's initial value in place. `value` may
    // already have been written to when this throws.
    if (returned != byteSize)
        throw CoreAudioError::osStatus(kAudioHardwareBadPropertySizeError,
                                       withSelector("unexpected property size ", selector));
}

AudioObjectID processObjectID(AudioHardware &hardware, int32_t pid)
{
    const AudioObjectPropertyAddress address{kAudioHardwarePropertyTranslatePIDToProcessObject,
                                             kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectPropertyElementMain};
    AudioObjectID object = kAudioObjectUnknown;
    uint32_t size = sizeof(object);
    // The pid goes in as the qualifier and the object id comes back as the data.
    if (OSStatus status = hardware.getPropertyData(kAudioObjectSystemObject, address, sizeof(pid),
                                                   &pid, size, &object))
        throw CoreAudioError::osStatus(status, QStringLiteral("translate PID to process object"));
    if (object == kAudioObjectUnknown)
        throw CoreAudioError::osStatus(kAudioHardwareBadObjectError,
                                       QStringLiteral("no process object for pid ") +
                                           QString::number(pid));
    return object;
}

AudioObjectID defaultOutputDeviceID(AudioHardware &hardware)
{
    // Unlike processObjectID, this does not throw when the hardware answers with
    // kAudioObjectUnknown, so callers have to check for it.
    return readScalarProperty<AudioObjectID>(hardware, kAudioHardwarePropertyDefaultOutputDevice,
                                             kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectSystemObject, kAudioObjectUnknown);
}

} // namespace corvella
