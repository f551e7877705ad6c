#include "capture/CoreAudioError.h"

#include "capture/AudioHardware.h"
#include "support/Text.h"

namespace corvella {

QString CoreAudioError::errorDescription() const
{
    // The one status a user can do something about, and the usual one when everything fails:
    // without an audio service nothing records. A number would not help them.
    if (m_status == kAudioHardwareNotRunningError)
        return audioServiceNotRunningMessage();
    return Text::tr("Audio system error %1 during %2").arg(QString::number(m_status), m_operation);
}

QString CoreAudioError::audioServiceNotRunningMessage()
{
    return Text::tr("The audio service is not running. Start PipeWire (systemctl --user start "
                    "pipewire wireplumber) and try again.");
}

} // namespace corvella
