#include "engine/RecordingEngineError.h"

#include "support/Text.h"

#include <QStringList>

namespace corvella {

RecordingEngineError RecordingEngineError::noSourcesStarted(std::map<QString, QString> failures)
{
    RecordingEngineError error(Kind::noSourcesStarted);
    error.m_failures = std::move(failures);
    return error;
}

RecordingEngineError RecordingEngineError::fileCreationFailed(std::exception_ptr underlying)
{
    RecordingEngineError error(Kind::fileCreationFailed);
    error.m_underlying = std::move(underlying);
    return error;
}

QString RecordingEngineError::localizedDescription() const
{
    switch (m_kind) {
    case Kind::noSourcesStarted: {
        QStringList lines;
        for (const auto &[id, line] : m_failures)
            lines.append(line);
        return Text::tr("No audio source could be started.") + QLatin1Char('\n') +
               lines.join(QLatin1Char('\n'));
    }
    case Kind::fileCreationFailed:
        return Text::tr("Could not create the recording file.") + QLatin1Char(' ') +
               describe(m_underlying);
    }
    return {};
}

} // namespace corvella
