#pragma once

#include "capture/AudioHardware.h"

#include <QString>

#include <optional>
#include <vector>

namespace corvella {

// The devices that can be recorded as microphones: every device with an input stream, less
// the aggregate devices of the system and of this application. Stateless; any thread.
namespace AudioInputDeviceEnumerator {

struct InputDevice {
    AudioObjectID deviceID = 0;
    QString uid;
    QString name;

    bool operator==(const InputDevice &) const = default;
};

// Sorted by name; never fails.
std::vector<InputDevice> inputDevices(AudioHardware &hardware);
std::vector<InputDevice> inputDevices();

// The first listed device with exactly this UID, listed afresh.
std::optional<AudioObjectID> deviceIDForUID(AudioHardware &hardware, const QString &uid);
std::optional<AudioObjectID> deviceIDForUID(const QString &uid);

} // namespace AudioInputDeviceEnumerator

} // namespace corvella
