#include "capture/CoreAudioError.h"

#include "support/Text.h"

namespace corvella {

QString CoreAudioError::errorDescription() const
{
    return Text::tr("Audio system error %1 during %2").arg(QString::number(m_status), m_operation);
}

} // namespace corvella
