/*
 * Tries out whether a tap on the system's audio can be created, by creating one that excludes no
 * process and leaves playback unmuted. Returning without an exception is the positive answer, and
 * the tap is gone by then.
 */
#include "capture/CoreAudioTapProbe.h"

#include "capture/CoreAudioError.h"

#include <QUuid>

namespace corvella {

CoreAudioTapProbe::CoreAudioTapProbe(std::shared_ptr<AudioHardware> hardware)
    : m_hardware(std::move(hardware))
{
}

void CoreAudioTapProbe::probe()
{
    auto description = TapDescription::stereoGlobalTapExcluding({});
    description.uuid = QUuid::createUuid();
    description.name = QStringLiteral("CorvellaRecord Permission Check");
    description.isPrivate = true;
    description.muteBehavior = TapDescription::MuteBehavior::unmuted;

    AudioObjectID tap = kAudioObjectUnknown;
    OSStatus status = m_hardware->createProcessTap(description, tap);
    // Success without an object ID is no usable tap, so it is turned into an error and thrown like
    // any other.
    if (status == kAudioHardwareNoError && tap == kAudioObjectUnknown)
        status = kAudioHardwareBadObjectError;
    if (status != kAudioHardwareNoError)
        throw CoreAudioError::osStatus(status, QStringLiteral("create permission-check tap"));
    m_hardware->destroyProcessTap(tap);
}

} // namespace corvella
