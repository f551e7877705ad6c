#include "capture/CoreAudioError.h"

#include "capture/AudioHardware.h"
#include "support/Text.h"

namespace corvella {

QString CoreAudioError::errorDescription() const
{
    QString description =
        Text::tr("Audio system error %1 during %2").arg(QString::number(m_status), m_operation);
    // The one status a user can do something about: without an audio service nothing records.
    if (m_status == kAudioHardwareNotRunningError)
        description += Text::tr(" (the audio service is not running)");
    return description;
}

} // namespace corvella
