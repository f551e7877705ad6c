/*
 * Builds the two kinds of start failure through named factories, each filling only the fields its
 * kind uses, and turns them into localized text by switching on that kind.
 */
#include "engine/RecordingEngineError.h"

#include "engine/RecordingFiles.h"
#include "support/Text.h"

#include <QStringList>

namespace corvella {

RecordingEngineError RecordingEngineError::noSourcesStarted(std::map<QString, QString> failures)
{
    RecordingEngineError error(Kind::noSourcesStarted);
    error.m_failures = std::move(failures);
    return error;
}

RecordingEngineError RecordingEngineError::fileCreationFailed(std::exception_ptr underlying,
                                                              QUrl fileURL)
{
    RecordingEngineError error(Kind::fileCreationFailed);
    error.m_underlying = std::move(underlying);
    error.m_fileURL = std::move(fileURL);
    return error;
}

QString RecordingEngineError::localizedDescription() const
{
    switch (m_kind) {
    case Kind::noSourcesStarted: {
        QStringList lines;
        // The map is ordered by key, so the lines come out sorted by source id, not in recording
        // order.
        for (const auto &[id, line] : m_failures)
            lines.append(line);
        return Text::tr("No audio source could be started.") + QLatin1Char('\n') +
               lines.join(QLatin1Char('\n'));
    }
    case Kind::fileCreationFailed: {
        // What failed is said here; the underlying error adds only why, and where.
        QString reason = asSentence(describeReason(m_underlying));
        if (!m_fileURL.isEmpty()) {
            // The last character goes because the template closes with its own full stop after the
            // folder. Passing both values to one arg call keeps a "%2" inside the reason from
            // being replaced by the folder.
            reason.chop(1);
            reason = Text::tr("%1 (in %2).")
                         .arg(reason, displayPath(m_fileURL.adjusted(QUrl::RemoveFilename |
                                                                     QUrl::StripTrailingSlash)));
        }
        return Text::tr("Could not create the recording file.") + QLatin1Char(' ') + reason;
    }
    }
    return {};
}

} // namespace corvella
