/*
 * Turns the application state into values the main window binds to, and turns its clicks back into
 * calls on that state. The state's signals are folded into two notifications, one for the status
 * line and controls and one for the banners, and the getters behind them read the state afresh.
 * Search text takes a slower path: a cancellable task debounces it before the application list is
 * filtered into its model. The state is held weakly, so getters and actions fall back to neutral
 * results or do nothing when it is absent.
 */
#include "ui/ContentViewModel.h"

#include "capture/Workspace.h"
#include "session/AppState.h"
#include "support/Settings.h"
#include "ui/SourceListModel.h"
#include "ui/StatusLine.h"
#include "ui/ViewContext.h"
#include "ui/WindowNavigator.h"

#include <QLocale>

namespace corvella {

ContentViewModel::ContentViewModel(QObject *parent)
    : QObject(parent), m_appState(ViewContext::shared().appState()),
      m_settings(ViewContext::shared().settings() ? ViewContext::shared().settings()
                                                  : &Settings::standard()),
      m_filteredApps(new SourceListModel(this)), m_systemSources(new SourceListModel(this)),
      m_micSources(new SourceListModel(this))
{
    // Has to follow the creation of the source models, because it fills two of them at once.
    connectState();
}

ContentViewModel::ContentViewModel(AppState &appState, Settings &settings, QObject *parent)
    : QObject(parent), m_appState(&appState), m_settings(&settings),
      m_filteredApps(new SourceListModel(this)), m_systemSources(new SourceListModel(this)),
      m_micSources(new SourceListModel(this))
{
    connectState();
}

ContentViewModel::~ContentViewModel()
{
    // Ends a wait that is still pending; the task holds only a guarded pointer, so it does not
    // keep this object alive.
    m_searchTask.cancel();
}

void ContentViewModel::connectState()
{
    if (!m_appState)
        return;
    // Read once here, which is why the texts built from it can be constant properties. Without a
    // workspace the name stays unset and the generic wording is used.
    if (const auto &workspace = m_appState->workspace())
        m_fileManagerName = workspace->fileManagerName();
    AppState *state = m_appState;
    // The system source is set this one time, while the microphone list is replaced again on each
    // change signal below. The filtered applications are not filled here.
    m_systemSources->setSources({state->systemSource()});
    m_micSources->setSources(state->micSources());
    const auto status = [this] { emit statusChanged(); };
    const auto banners = [this] { emit bannersChanged(); };
    connect(state, &AppState::isRecordingChanged, this, status);
    // Recording also drives the banners, since the saved banner is hidden while a recording runs.
    connect(state, &AppState::isRecordingChanged, this, banners);
    connect(state, &AppState::isStartingRecordingChanged, this, status);
    connect(state, &AppState::isStoppingRecordingChanged, this, status);
    connect(state, &AppState::selectedSourcesChanged, this, status);
    connect(state, &AppState::showSelectionHintChanged, this, status);
    connect(state, &AppState::errorMessageChanged, this, banners);
    connect(state, &AppState::sourceWarningsChanged, this, banners);
    connect(state, &AppState::savedMessageChanged, this, banners);
    connect(state, &AppState::lastRecordingURLChanged, this, banners);
    connect(state, &AppState::micSourcesChanged, this,
            [this] { m_micSources->setSources(m_appState->micSources()); });
    connect(state, &AppState::appSourcesChanged, this, [this] {
        // The refresh assigns the list every few seconds; only a different one is filtered.
        if (m_appState->appSources() != m_lastAppSources)
            updateFilteredApps();
    });
}

void ContentViewModel::setAppFilter(const QString &text)
{
    if (text == m_appFilter)
        return;
    m_appFilter = text;
    emit appFilterChanged();

    // Each edit replaces the pending wait. Typing "m" and then "mu" 100 ms later cancels the first
    // task, so "mu" reaches the filter about 350 ms after the first key.
    m_searchTask.cancel();
    QPointer<ContentViewModel> self(this);
    m_searchTask = startTask([self, text]() -> Task<void> {
        co_await sleepFor(kSearchDebounce);
        // A superseded task stops here, so an older text cannot overwrite a newer one.
        if (co_await currentTaskCancelled())
            co_return;
        // The view model may have been destroyed during the wait.
        if (self)
            self->setDebouncedFilter(text);
    });
}

void ContentViewModel::setDebouncedFilter(const QString &text)
{
    // Reached when an edit is undone within the wait: going from "mu" to "mus" and back ends with
    // "mu" again, and the list need not be filtered anew.
    if (text == m_debouncedFilter)
        return;
    m_debouncedFilter = text;
    emit debouncedFilterChanged();
    updateFilteredApps();
}

QList<RecordingSource> ContentViewModel::filterApps(const QList<RecordingSource> &apps,
                                                    const QString &filter)
{
    // Trimming comes before the empty test, so a filter of spaces alone keeps the whole list.
    const QString trimmed = filter.trimmed();
    if (trimmed.isEmpty())
        return apps;
    const QLocale locale;
    // Needle and names are lowered by the same locale's rules, so " MU " finds "Music" as "mu"
    // within "music".
    const QString needle = locale.toLower(trimmed);
    QList<RecordingSource> result;
    for (const auto &app : apps) {
        if (locale.toLower(app.name).contains(needle))
            result.append(app);
    }
    return result;
}

void ContentViewModel::updateFilteredApps()
{
    if (!m_appState)
        return;
    // Remembered as the unfiltered list, which the change handler compares with the next refresh.
    // Storing the filtered result instead would make nearly any active filter look like a change.
    m_lastAppSources = m_appState->appSources();
    m_filteredApps->setSources(filterApps(m_lastAppSources, m_debouncedFilter));
    emit filteredAppsChanged();
}

QString ContentViewModel::statusText() const
{
    if (!m_appState)
        return {};
    // The text, style and weight getters each ask for the whole line and take one part of it. They
    // must pass the same five inputs, or the parts would describe different states.
    return StatusLine::describe(m_appState->isRecording(), m_appState->isStartingRecording(),
                                m_appState->isStoppingRecording(),
                                int(m_appState->selectedSources().size()),
                                m_appState->showSelectionHint())
        .text;
}

QString ContentViewModel::statusStyle() const
{
    if (!m_appState)
        return StatusLine::styleName(StatusLine::Style::secondary);
    return StatusLine::styleName(StatusLine::describe(m_appState->isRecording(),
                                                      m_appState->isStartingRecording(),
                                                      m_appState->isStoppingRecording(),
                                                      int(m_appState->selectedSources().size()),
                                                      m_appState->showSelectionHint())
                                     .style);
}

bool ContentViewModel::statusBold() const
{
    if (!m_appState)
        return false;
    return StatusLine::describe(m_appState->isRecording(), m_appState->isStartingRecording(),
                                m_appState->isStoppingRecording(),
                                int(m_appState->selectedSources().size()),
                                m_appState->showSelectionHint())
        .bold;
}

bool ContentViewModel::recordEnabled() const
{
    if (!m_appState)
        return false;
    // A running recording keeps the button enabled whatever the selection, so that it can be
    // stopped. Otherwise two selected sources enable it, but not while a start or stop is in
    // progress.
    return m_appState->isRecording() ||
           (!m_appState->selectedSources().isEmpty() && !m_appState->isStartingRecording() &&
            !m_appState->isStoppingRecording());
}

bool ContentViewModel::controlsLocked() const
{
    return m_appState && m_appState->isBusy();
}

bool ContentViewModel::errorBannerVisible() const
{
    return m_appState && m_appState->errorMessage().has_value();
}

QString ContentViewModel::errorText() const
{
    return m_appState ? m_appState->errorMessage().value_or(QString()) : QString();
}

QStringList ContentViewModel::warnings() const
{
    return m_appState ? m_appState->sourceWarnings() : QStringList();
}

bool ContentViewModel::savedBannerVisible() const
{
    return m_appState && !m_appState->isRecording() && m_appState->savedMessage().has_value();
}

QString ContentViewModel::savedText() const
{
    return m_appState ? m_appState->savedMessage().value_or(QString()) : QString();
}

bool ContentViewModel::hasLastRecording() const
{
    return m_appState && m_appState->lastRecordingURL().has_value();
}

QString ContentViewModel::lastRecordingName() const
{
    // Covers both a missing state and an unset URL, so the dereference below has a value.
    if (!hasLastRecording())
        return {};
    return m_appState->lastRecordingURL()->fileName();
}

void ContentViewModel::recordButtonClicked()
{
    if (!m_appState)
        return;
    // With nothing selected the button never starts anything: the status line asks instead.
    if (m_appState->isRecording() || !m_appState->selectedSources().isEmpty())
        m_appState->toggleRecording();
    else
        m_appState->flashSelectionHint();
}

void ContentViewModel::dismissError()
{
    if (m_appState)
        m_appState->setErrorMessage(std::nullopt);
}

void ContentViewModel::dismissWarning(const QString &text)
{
    if (!m_appState)
        return;
    // Works on a copy and hands the whole list back, so the state's own setter announces the
    // change and the banners follow it.
    QStringList remaining = m_appState->sourceWarnings();
    remaining.removeAll(text);
    m_appState->setSourceWarnings(remaining);
}

void ContentViewModel::dismissSaved()
{
    if (m_appState)
        m_appState->setSavedMessage(std::nullopt);
}

void ContentViewModel::revealLastRecording()
{
    if (m_appState)
        m_appState->revealLastRecording();
}

void ContentViewModel::openRecordingsFolder()
{
    if (!m_appState)
        return;
    // The task may outlive this call and this view model, so it captures a guarded pointer to the
    // state instead of the view model. The folder is read when the task runs, not at the click.
    QPointer<AppState> state = m_appState;
    (void)startTask([state]() -> Task<void> {
        if (state)
            co_await state->openRecordingsFolder(state->recordingsFolderURL());
    });
}

QString ContentViewModel::revealActionText() const
{
    return m_fileManagerName ? tr("Show in %1").arg(*m_fileManagerName)
                             : tr("Show in File Manager");
}

QString ContentViewModel::lastRecordingToolTip() const
{
    return m_fileManagerName ? tr("Show the last recording in %1").arg(*m_fileManagerName)
                             : tr("Show the last recording in the file manager");
}

QString ContentViewModel::recordingsFolderToolTip() const
{
    return m_fileManagerName ? tr("Open the recordings folder in %1").arg(*m_fileManagerName)
                             : tr("Open the recordings folder in the file manager");
}

void ContentViewModel::windowShown()
{
    if (!m_appState)
        return;
    // Asks for one refresh right away besides starting the recurring one.
    QPointer<AppState> state = m_appState;
    (void)startTask([state]() -> Task<void> {
        if (state)
            co_await state->refreshSources();
    });
    m_appState->startSourceRefresh();
    // Checked on each showing, so onboarding is requested again until it has been completed.
    if (!m_settings->hasCompletedOnboarding())
        WindowNavigator::shared().openWindow(QStringLiteral("onboarding"));
    // Fills the list from the sources already known, without waiting for the refresh to report a
    // difference.
    updateFilteredApps();
}

void ContentViewModel::windowHidden()
{
    // Counterpart of the start in windowShown; a hidden window needs no recurring refresh.
    if (m_appState)
        m_appState->stopSourceRefresh();
}

} // namespace corvella
