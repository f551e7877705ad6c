#include "capture/ProcessTapError.h"

#include "support/Text.h"

namespace corvella {

QString ProcessTapError::errorDescription() const
{
    //: Shown when an app cannot be tapped because the audio system has not created an audio
    //: process object for it yet.
    return Text::tr("%1 has not played any audio yet. Start playback in it, then record again.")
        .arg(m_appName);
}

} // namespace corvella
