/*
 * Presents the stored recording format and folder to the settings tab and writes the user's
 * choices back to the application state. Nothing is cached: three state signals feed one change
 * notification, after which the getters read again. Without a state they return defaults and
 * choices are ignored.
 */
#include "ui/GeneralSettingsModel.h"

#include "engine/RecordingFiles.h"
#include "engine/RecordingFormat.h"
#include "session/AppState.h"
#include "support/ForeignText.h"
#include "support/Task.h"
#include "ui/ViewContext.h"

#include <QDir>

namespace corvella {

GeneralSettingsModel::GeneralSettingsModel(QObject *parent)
    : QObject(parent), m_appState(ViewContext::shared().appState())
{
    follow();
}

GeneralSettingsModel::GeneralSettingsModel(AppState &appState, QObject *parent)
    : QObject(parent), m_appState(&appState)
{
    follow();
}

void GeneralSettingsModel::follow()
{
    if (!m_appState)
        return;
    connect(m_appState, &AppState::recordingFormatRawChanged, this, &GeneralSettingsModel::changed);
    connect(m_appState, &AppState::recordingsFolderPathChanged, this,
            &GeneralSettingsModel::changed);
    connect(m_appState, &AppState::isBusyChanged, this, &GeneralSettingsModel::changed);
}

QStringList GeneralSettingsModel::formatNames() const
{
    QStringList names;
    for (RecordingFormat format : allRecordingFormats())
        names.append(displayName(format));
    return names;
}

int GeneralSettingsModel::selectedFormatIndex() const
{
    if (!m_appState)
        return 0;
    const auto format = recordingFormatFromRaw(m_appState->recordingFormatRaw());
    // An unrecognised value becomes M4A before the lookup, so the index is 0 for it and 1 for
    // "wav".
    return int(allRecordingFormats().indexOf(format.value_or(RecordingFormat::m4a)));
}

QString GeneralSettingsModel::folderText() const
{
    return m_appState ? displayPath(m_appState->recordingsFolderURL()) : QString();
}

QString GeneralSettingsModel::folderPath() const
{
    if (!m_appState)
        return QString();
    // This text is for display, with native separators and a length limit; code that needs the
    // real location uses folderURL.
    return ForeignText::plain(
        QDir::toNativeSeparators(m_appState->recordingsFolderURL().toLocalFile()),
        ForeignText::kMaximumPathLength);
}

QUrl GeneralSettingsModel::folderURL() const
{
    return m_appState ? m_appState->recordingsFolderURL() : QUrl();
}

bool GeneralSettingsModel::locked() const
{
    return m_appState && m_appState->isBusy();
}

void GeneralSettingsModel::chooseFormat(int index)
{
    const QList<RecordingFormat> formats = allRecordingFormats();
    // The lock is checked here too, not just in the view. With three formats, -1 and 3 are both
    // refused.
    if (!m_appState || locked() || index < 0 || index >= formats.size())
        return;
    m_appState->setRecordingFormatRaw(rawValue(formats.at(index)));
}

void GeneralSettingsModel::chooseFolder(const QUrl &folder)
{
    if (!m_appState || !folder.isValid() || folder.isEmpty() || !folder.isLocalFile())
        return;
    // The chooser may close while a recording runs; its answer still counts, as the next
    // recording's folder.
    QPointer<AppState> appState = m_appState;
    // Copied out because the task may run after the caller's URL is gone.
    const QString path = folder.toLocalFile();
    (void)startTask([appState, path]() -> Task<void> {
        if (appState)
            appState->setRecordingsFolderPath(path);
        // With no await in the body, this statement is what makes the lambda a coroutine.
        co_return;
    });
}

} // namespace corvella
