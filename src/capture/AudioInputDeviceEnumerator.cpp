/*
 * Reads the hardware's object list, asks each object for its input streams, UID and name, then
 * sorts what is left by name. A failed read of the object list ends in an empty result, while a
 * failure on one device touches only that device. The UID lookup runs the whole listing again, so
 * a device filtered out here cannot be found by its UID either.
 */
#include "capture/AudioInputDeviceEnumerator.h"

#include "capture/LocaleNameOrder.h"
#include "capture/PropertyReaders.h"
#include "support/Text.h"

#include <algorithm>

namespace corvella::AudioInputDeviceEnumerator {

namespace {

const QString kOwnAggregatePrefix = QStringLiteral("CorvellaRecord-");
const QString kSystemAggregatePrefix = QStringLiteral("CADefaultDeviceAggregate");

} // namespace

std::vector<InputDevice> inputDevices(AudioHardware &hardware)
{
    std::vector<AudioObjectID> ids;
    try {
        ids = readArrayProperty(hardware, kAudioHardwarePropertyDevices,
                                kAudioObjectPropertyScopeGlobal, kAudioObjectSystemObject);
    } catch (const CoreAudioError &) {
        return {};
    }

    std::vector<InputDevice> devices;
    for (AudioObjectID id : ids) {
        QString uid;
        try {
            const auto streams = readArrayProperty(hardware, kAudioDevicePropertyStreams,
                                                   kAudioObjectPropertyScopeInput, id);
            if (streams.empty())
                continue;
            uid = readStringProperty(hardware, kAudioDevicePropertyDeviceUID,
                                     kAudioObjectPropertyScopeGlobal, id);
        } catch (const CoreAudioError &) {
            // Without its streams or UID a device could be neither judged nor looked up again, so
            // it is passed over and the rest go on.
            continue;
        }
        QString name;
        try {
            name = readStringProperty(hardware, kAudioObjectPropertyName,
                                      kAudioObjectPropertyScopeGlobal, id);
        } catch (const CoreAudioError &) {
            // A missing name does not cost the device its place, as it is the UID that identifies
            // it.
            name = Text::tr("Unknown Device");
        }
        if (uid.startsWith(kOwnAggregatePrefix) || uid.startsWith(kSystemAggregatePrefix) ||
            name.startsWith(kSystemAggregatePrefix))
            continue;
        devices.push_back(InputDevice{id, uid, name});
    }

    const LocaleNameOrder order;
    // Stable, so devices whose names compare equal, such as two of the same model, keep the order
    // the hardware gave them.
    std::stable_sort(devices.begin(), devices.end(),
                     [&order](const InputDevice &a, const InputDevice &b) {
                         return order.less(a.name, b.name);
                     });
    return devices;
}

std::vector<InputDevice> inputDevices()
{
    // The temporary shared pointer lives to the end of the full expression, which keeps the
    // hardware alive during the call.
    return inputDevices(*defaultAudioHardware());
}

std::optional<AudioObjectID> deviceIDForUID(AudioHardware &hardware, const QString &uid)
{
    for (const auto &device : inputDevices(hardware)) {
        if (device.uid == uid)
            return device.deviceID;
    }
    return std::nullopt;
}

std::optional<AudioObjectID> deviceIDForUID(const QString &uid)
{
    return deviceIDForUID(*defaultAudioHardware(), uid);
}

} // namespace corvella::AudioInputDeviceEnumerator
