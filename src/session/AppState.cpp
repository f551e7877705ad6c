/*
 * Takes a recording from the choice of sources to a saved file and publishes each change as a
 * signal. refreshSources fills the lists, toggleSource edits the selection, startRecording hands
 * both to a new engine, pollLevels carries its levels to the tracker, and stopRecording finishes
 * the file and gathers the warnings. Three flags, joined in isBusy, freeze lists and selection
 * while a recording starts, runs or stops. The work is done in coroutines that may outlive the
 * state, so they hold a QPointer and look at it after a wait before touching a member. Callbacks
 * from the watcher and the engine are posted to the main thread first.
 */
#include "session/AppState.h"

#include "capture/AudioInputDeviceEnumerator.h"
#include "capture/AudioProcessEnumerator.h"
#include "capture/CoreAudioError.h"
#include "capture/SourceListWatcher.h"
#include "capture/Workspace.h"
#include "engine/AudioLevelTracker.h"
#include "engine/RecordingEngine.h"
#include "engine/RecordingFiles.h"
#include "engine/UnfinishedRecordings.h"
#include "session/RecordingTimer.h"
#include "support/LocalizedError.h"
#include "support/MainThread.h"
#include "support/Settings.h"
#include "support/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace corvella {

using namespace std::chrono_literals;

using AudioInputDeviceEnumerator::InputDevice;
using AudioProcessEnumerator::ProcessInfo;

namespace {

// A static inside a function is built on first use, so a default can be registered without
// depending on the initialization order of other globals.
std::function<Task<bool>()> &defaultPermissionRequester()
{
    static std::function<Task<bool>()> requester;
    return requester;
}

std::function<bool()> &defaultAudioServiceProbe()
{
    static std::function<bool()> probe;
    return probe;
}

RecordingEngineFactory &defaultEngineFactory()
{
    static RecordingEngineFactory factory;
    return factory;
}

// The start failed before any engine existed to say why.
class NoEngineError : public LocalizedError {
public:
    QString localizedDescription() const override
    {
        return Text::tr("The recording could not be started: no recording engine is available.");
    }
};

// Stands in when no requester is registered, so startRecording goes on without asking.
Task<bool> answerYes()
{
    co_return true;
}

// Several processes can give the same source id; the first one listed wins, and its name and
// playing state are the ones shown.
QList<RecordingSource> applicationSources(const std::vector<ProcessInfo> &processes)
{
    QList<RecordingSource> sources;
    QSet<QString> seen;
    for (const ProcessInfo &process : processes) {
        auto source = RecordingSource::app(process.pid, process.bundleID, process.name,
                                           process.isPlayingAudio);
        if (!seen.contains(source.id)) {
            // The id must be noted before the source is moved into the list, which may leave its
            // id empty.
            seen.insert(source.id);
            sources.append(std::move(source));
        }
    }
    return sources;
}

QList<RecordingSource> microphoneSources(const std::vector<InputDevice> &devices)
{
    QList<RecordingSource> sources;
    for (const InputDevice &device : devices)
        sources.append(RecordingSource::microphone(device.uid, device.name));
    return sources;
}

// Creates a folder and its missing parents; the error's description when that fails.
std::optional<QString> createFolder(const QString &path)
{
    std::error_code error;
    // The overload with an error code does not throw for a file system failure. Its return value
    // is false for a folder that already exists, so only the code tells success from failure.
    std::filesystem::create_directories(std::filesystem::path(path.toStdString()), error);
    if (error)
        return QString::fromStdString(error.message());
    return std::nullopt;
}

// The fallback when nothing can watch the lists. The first refresh comes after one full pause, and
// a cancelled task or a destroyed state ends the loop.
Task<void> refreshPeriodically(QPointer<AppState> state)
{
    for (;;) {
        if (co_await currentTaskCancelled())
            co_return;
        if (!co_await sleepFor(5s))
            co_return;
        const bool cancelled = co_await currentTaskCancelled();
        if (cancelled || !state)
            co_return;
        co_await state->refreshSources();
    }
}

Task<void> hideAfterDelay(QPointer<AppState> state, std::function<void(AppState &)> hide)
{
    // A sleep cut short means a newer hint has taken over or the state is going away, so the hint
    // is left alone.
    const bool slept = co_await sleepFor(3s);
    if (slept && state)
        hide(*state);
}

// Polls while something listens to the levels; with every view hidden it ends, and the state
// starts it again (from the current levels) when a listener arrives.
Task<void> pollPeriodically(QPointer<AppState> state, AppState::LevelPoll first)
{
    // Only the first round uses the given mode; each later round takes peaks.
    for (AppState::LevelPoll poll = first;; poll = AppState::LevelPoll::Peaks) {
        const bool cancelled = co_await currentTaskCancelled();
        if (cancelled || !state || !state->levelsAreWatched())
            co_return;
        state->pollLevels(poll);
        if (!co_await sleepFor(100ms))
            co_return;
    }
}

// Runs one enumeration on the thread pool; no enumeration lists nothing.
template <typename Item>
Task<std::vector<Item>> listInBackground(std::function<std::vector<Item>()> enumerate)
{
    if (!enumerate)
        co_return std::vector<Item>{};
    std::vector<Item> items = co_await runInBackground(std::move(enumerate));
    co_return items;
}

// "0:04", "12:30", "1:02:03": the time into a recording, as the timer shows it.
QString elapsedText(std::chrono::milliseconds time)
{
    // Integer division drops the fraction: 59,999 ms shows as 0:59. 3,723,000 ms is 3,723 s and 62
    // minutes, which gives 1:02:03.
    const auto seconds = time.count() / 1000;
    const auto minutes = seconds / 60;
    if (minutes >= 60)
        return QStringLiteral("%1:%2:%3")
            .arg(minutes / 60)
            .arg(minutes % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Carries text that is already translated out of stopEngine, to be caught in stopRecording like an
// engine's own error.
class SaveError : public LocalizedError {
public:
    explicit SaveError(QString text) : m_text(std::move(text)) {}
    QString localizedDescription() const override { return m_text; }

private:
    QString m_text;
};

// Saved means there: a file that went missing (its folder removed and not brought back) fails
// the stop like a file that could not be finished.
Task<QUrl> stopEngine(std::shared_ptr<RecordingEngineSession> engine)
{
    const QUrl url = co_await engine->stop();
    const QString path = url.toLocalFile();
    // The file system is asked on the thread pool, so a slow disk does not hold up the caller. An
    // empty path, as from a URL that is not local, counts as missing, and so does a folder.
    const bool exists =
        co_await runInBackground([path] { return !path.isEmpty() && QFileInfo(path).isFile(); });
    if (!exists)
        throw SaveError(Text::tr("The recording could not be saved: its file “%1” is missing.")
                            .arg(url.fileName()));
    co_return url;
}

} // namespace

// Copies the registered defaults as they are now. A default set after this call does not reach
// dependencies already built, so the setters must run before the first call of shared().
AppState::Dependencies AppState::Dependencies::standard()
{
    Dependencies dependencies;
    dependencies.audioProcesses = [] { return AudioProcessEnumerator::audioProcesses(); };
    dependencies.inputDevices = [] { return AudioInputDeviceEnumerator::inputDevices(); };
    dependencies.microphonePermissionRequester =
        defaultPermissionRequester() ? defaultPermissionRequester() : answerYes;
    dependencies.recordingEngineFactory =
        defaultEngineFactory()
            ? defaultEngineFactory()
            : RecordingEngineFactory([](const RecordingEngineConfiguration &configuration) {
                  return std::shared_ptr<RecordingEngineSession>(
                      RecordingEngine::create(configuration));
              });
    dependencies.audioServiceRunning = defaultAudioServiceProbe();
    dependencies.workspace = defaultWorkspace();
    dependencies.settings = &Settings::standard();
    dependencies.watchSources = [](std::function<void()> changed) -> std::shared_ptr<void> {
        return std::make_shared<SourceListWatcher>(defaultAudioHardware(), std::move(changed));
    };
    return dependencies;
}

// Built on first use and never deleted, so its destructor does not run at exit. A running
// recording has to be ended through finishRecordingBeforeQuit.
AppState &AppState::shared()
{
    static auto *state = new AppState(Dependencies::standard());
    return *state;
}

void AppState::setDefaultMicrophonePermissionRequester(std::function<Task<bool>()> requester)
{
    defaultPermissionRequester() = std::move(requester);
}

void AppState::setDefaultRecordingEngineFactory(RecordingEngineFactory factory)
{
    defaultEngineFactory() = std::move(factory);
}

void AppState::setDefaultAudioServiceProbe(std::function<bool()> probe)
{
    defaultAudioServiceProbe() = std::move(probe);
}

bool AppState::audioServiceIsDown() const
{
    // Without a probe the service counts as running.
    return m_dependencies.audioServiceRunning && !m_dependencies.audioServiceRunning();
}

AppState::AppState(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
    // Settings, tracker and timer are used below without a null check, so each gets its shared
    // instance here. The workspace may stay null and is checked where it is used.
    if (!m_dependencies.settings)
        m_dependencies.settings = &Settings::standard();
    if (!m_dependencies.levelTracker)
        m_dependencies.levelTracker = &AudioLevelTracker::shared();
    if (!m_dependencies.timer)
        m_dependencies.timer = &RecordingTimer::shared();
    const Settings &settings = *m_dependencies.settings;
    // The stored values go straight into the members: the setters would write them back to the
    // settings and emit signals.
    m_passthroughEnabled = settings.passthroughEnabled();
    m_recordingFormatRaw = settings.recordingFormat();
    m_recordingsFolderPath = settings.recordingsFolderPath();

    // The derived values follow their inputs.
    for (auto input : {&AppState::appSourcesChanged, &AppState::micSourcesChanged,
                       &AppState::selectedSourceIDsChanged})
        connect(this, input, this, &AppState::selectedSourcesChanged);
    for (auto input : {&AppState::isRecordingChanged, &AppState::isStartingRecordingChanged,
                       &AppState::isStoppingRecordingChanged})
        connect(this, input, this, &AppState::isBusyChanged);
    // The level task rests while no view listens (every window hidden).
    connect(m_dependencies.levelTracker, &AudioLevelTracker::listenerArrived, this,
            &AppState::resumeLevelPoll);
}

AppState::~AppState()
{
    // The watch goes first, so that no new change is reported while the tasks are cancelled.
    // Changes already posted find their QPointer null and do nothing.
    m_sourceWatch.reset();
    for (auto *task : {&m_levelTimerTask, &m_sourceRefreshTimerTask, &m_selectionHintTask,
                       &m_sourceChangeTask}) {
        if (*task)
            (*task)->cancel();
    }
}

QStringList AppState::selectedSourceIDList() const
{
    QStringList ids(m_selectedSourceIDs.begin(), m_selectedSourceIDs.end());
    // A QSet has no stable order; sorting gives the same list for the same selection.
    ids.sort();
    return ids;
}

float AppState::volumeFor(const QString &sourceID) const
{
    // A source whose volume was never set plays at 1.0, unchanged.
    return m_volumes.value(sourceID, 1.0f);
}

// System audio shuts out the applications even if the set holds both: with system audio, an
// application and a microphone selected, the result is system audio and the microphone. Ids that
// are not listed are left out.
QList<RecordingSource> AppState::selectedSources() const
{
    QList<RecordingSource> candidates{m_systemSource};
    const bool systemSelected = m_selectedSourceIDs.contains(m_systemSource.id);
    if (!systemSelected)
        candidates += m_appSources;
    candidates += m_micSources;
    QList<RecordingSource> selected;
    for (const RecordingSource &source : std::as_const(candidates)) {
        if (m_selectedSourceIDs.contains(source.id))
            selected.append(source);
    }
    return selected;
}

QUrl AppState::recordingsFolderURL() const
{
    if (m_recordingsFolderPath.isEmpty())
        return defaultRecordingsFolder();
    return QUrl::fromLocalFile(m_recordingsFolderPath);
}

RecordingFormat AppState::recordingFormat() const
{
    // An unknown raw value records as m4a, while the stored text stays as it was.
    return recordingFormatFromRaw(m_recordingFormatRaw).value_or(RecordingFormat::m4a);
}

bool AppState::isBusy() const
{
    return m_isRecording || m_isStartingRecording || m_isStoppingRecording;
}

bool AppState::isSelected(const QString &sourceID) const
{
    return m_selectedSourceIDs.contains(sourceID);
}

// Emits even when the value is the same, as the other setters here do, so a repeated message is
// announced again.
void AppState::setErrorMessage(std::optional<QString> message)
{
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

void AppState::setErrorMessageText(const QString &text)
{
    setErrorMessage(text.isEmpty() ? std::nullopt : std::optional(text));
}

void AppState::setSavedMessage(std::optional<QString> message)
{
    m_savedMessage = std::move(message);
    emit savedMessageChanged();
}

void AppState::setSavedMessageText(const QString &text)
{
    setSavedMessage(text.isEmpty() ? std::nullopt : std::optional(text));
}

void AppState::setSourceWarnings(const QStringList &warnings)
{
    m_sourceWarnings = warnings;
    emit sourceWarningsChanged();
}

void AppState::setPassthroughEnabled(bool enabled)
{
    m_passthroughEnabled = enabled;
    m_dependencies.settings->setPassthroughEnabled(enabled);
    emit passthroughEnabledChanged();
}

void AppState::setRecordingFormatRaw(const QString &raw)
{
    m_recordingFormatRaw = raw;
    m_dependencies.settings->setRecordingFormat(raw);
    emit recordingFormatRawChanged();
}

void AppState::setRecordingsFolderPath(const QString &path)
{
    // A relative folder would land under whatever the working folder happens to be.
    m_recordingsFolderPath = Settings::folderPathFromRaw(path);
    // The cleaned path is saved, not the argument, so the member and the settings agree.
    m_dependencies.settings->setRecordingsFolderPath(m_recordingsFolderPath);
    emit recordingsFolderPathChanged();
}

void AppState::setAppSources(QList<RecordingSource> sources)
{
    m_appSources = std::move(sources);
    emit appSourcesChanged();
}

void AppState::setMicSources(QList<RecordingSource> sources)
{
    m_micSources = std::move(sources);
    emit micSourcesChanged();
}

void AppState::setSelectedSourceIDs(QSet<QString> ids)
{
    m_selectedSourceIDs = std::move(ids);
    emit selectedSourceIDsChanged();
}

void AppState::setIsRecording(bool value)
{
    m_isRecording = value;
    emit isRecordingChanged();
}

void AppState::setIsStartingRecording(bool value)
{
    m_isStartingRecording = value;
    emit isStartingRecordingChanged();
}

void AppState::setIsStoppingRecording(bool value)
{
    m_isStoppingRecording = value;
    emit isStoppingRecordingChanged();
}

void AppState::setLastRecordingURL(std::optional<QUrl> url)
{
    m_lastRecordingURL = std::move(url);
    emit lastRecordingURLChanged();
}

void AppState::setShowSelectionHint(bool value)
{
    m_showSelectionHint = value;
    emit showSelectionHintChanged();
}

Task<void> AppState::refreshSources()
{
    if (isBusy())
        co_return; // the lists never change under a recording: nothing to scan
    // One scan at a time: a request made while one runs is served by it when the watcher has
    // followed the lists since it began and reported nothing, else by one more scan after it.
    if (m_sourceScans && !m_sourceScans->isDone()) {
        // A scan that began at count 4 is out of date once the count is 5. With no watch the start
        // count is empty, which never equals a number, so a request made meanwhile always costs
        // one more scan.
        if (m_scanStartChanges != m_sourceListChanges)
            m_scanAgain = true;
        // Waits on a copy of the handle, because the member may be replaced or destroyed before
        // the wait ends.
        const Task<void> running = *m_sourceScans;
        co_await running;
        co_return;
    }
    if (m_listedAtChanges == m_sourceListChanges)
        co_return; // followed since the last scan began, and nothing changed
    m_sourceScans = scanUntilCurrent();
    const Task<void> running = *m_sourceScans;
    co_await running;
}

Task<void> AppState::scanUntilCurrent()
{
    QPointer<AppState> self(this);
    // Forgotten until a scan is complete, so one that leaves early makes the next refresh scan
    // again.
    m_listedAtChanges.reset();
    do {
        m_scanAgain = false;
        m_scanStartChanges = m_sourceWatch ? std::optional(m_sourceListChanges) : std::nullopt;
        // Both listings are created before either is awaited, so they can run side by side.
        auto listApps = listInBackground(m_dependencies.audioProcesses);
        auto listMics = listInBackground(m_dependencies.inputDevices);
        const std::vector<ProcessInfo> processes = co_await listApps;
        const std::vector<InputDevice> devices = co_await listMics;
        // The wait may have outlived the state or let a recording start; results that arrive then
        // are dropped.
        if (!self || isBusy())
            co_return; // the lists never change under a recording
        applySourceLists(processes, devices);
    } while (m_scanAgain);
    // Keeps the count from when the last scan began, not from its end. If it began at 4 and a
    // change made it 5 meanwhile, 4 is kept and the next refresh scans. stopSourceRefresh may have
    // emptied the count during the scan, and then empty is what is kept.
    m_listedAtChanges = std::exchange(m_scanStartChanges, std::nullopt);
}

void AppState::applySourceLists(const std::vector<ProcessInfo> &processes,
                                const std::vector<InputDevice> &devices)
{
    setAppSources(applicationSources(processes));
    setMicSources(microphoneSources(devices));
    QSet<QString> listed{m_systemSource.id};
    for (const auto *list : {&m_appSources, &m_micSources}) {
        for (const RecordingSource &source : *list)
            listed.insert(source.id);
    }
    // Drops selected ids that are no longer listed, such as an unplugged microphone. It is not
    // selected again when it returns, but its volume is still in m_volumes.
    setSelectedSourceIDs(m_selectedSourceIDs & listed);
}

void AppState::startSourceRefresh()
{
    // One source of refreshes at a time: a second call does nothing until stopSourceRefresh has
    // cleared both members.
    if (m_sourceWatch || m_sourceRefreshTimerTask)
        return;
    if (!m_dependencies.watchSources) {
        m_sourceRefreshTimerTask = refreshPeriodically(this);
        return;
    }
    QPointer<AppState> self(this);
    m_sourceWatch = m_dependencies.watchSources([self] {
        // The watcher may report from another thread, so the count and the lists are touched only
        // after the hop to the main thread. The state can be destroyed before the posted call
        // runs, hence the check inside it.
        MainThread::post([self] {
            if (self)
                self->sourceListsChanged();
        });
    });
}

void AppState::stopSourceRefresh()
{
    m_sourceWatch.reset();
    // Unfollowed, the lists may change unseen.
    m_scanStartChanges.reset();
    m_listedAtChanges.reset();
    for (auto *task : {&m_sourceRefreshTimerTask, &m_sourceChangeTask}) {
        if (*task)
            (*task)->cancel();
        // An emptied handle lets startSourceRefresh and sourceListsChanged start a new task later.
        task->reset();
    }
}

void AppState::sourceListsChanged()
{
    // Counted before the early return, even during a recording, so that the next refreshSources
    // does not take the old lists for current.
    ++m_sourceListChanges;
    // A recording's stop refreshes the lists anyway.
    if (isBusy() || m_sourceChangeTask)
        return;
    // The state is a parameter, not a capture: a coroutine copies its parameters into its frame,
    // while captures live in the lambda object, which is gone once this statement ends.
    m_sourceChangeTask = [](QPointer<AppState> state) -> Task<void> {
        // Changes often come in bursts. Those that arrive during this pause find the task set and
        // share its one refresh.
        const bool slept = co_await sleepFor(150ms);
        if (!slept || !state)
            co_return;
        // Cleared before the refresh, so a change that comes during the scan can schedule another
        // one.
        state->m_sourceChangeTask.reset();
        co_await state->refreshSources();
    }(this);
}

void AppState::toggleSource(const RecordingSource &source)
{
    if (isBusy())
        return; // the selection is frozen while a recording starts, runs or stops
    QSet<QString> ids = m_selectedSourceIDs;
    // remove() tells whether the id was there, so a selected source is switched off here and an
    // unselected one goes on to be added.
    if (ids.remove(source.id)) {
        setSelectedSourceIDs(std::move(ids));
        return;
    }
    ids.insert(source.id);
    // System audio and single applications exclude each other: choosing an application drops
    // system audio, and choosing system audio drops every listed application. Microphones combine
    // with either. The set is changed as a copy and stored once, so listeners never see a state
    // between.
    if (source.isApp()) {
        ids.remove(m_systemSource.id);
    } else if (source.isSystemAudio()) {
        for (const RecordingSource &app : std::as_const(m_appSources))
            ids.remove(app.id);
    }
    setSelectedSourceIDs(std::move(ids));
}

void AppState::setVolume(float value, const RecordingSource &source)
{
    // The range is 0 to 1.5: 2.0 becomes 1.5 and -1 becomes 0. NaN would pass through clamp, so
    // values that are not finite become 1.0 first.
    const float clamped = std::isfinite(value) ? std::clamp(value, 0.0f, 1.5f) : 1.0f;
    m_volumes.insert(source.id, clamped);
    // A running engine is told at once; otherwise the stored volume goes into the next
    // configuration.
    if (m_engine)
        m_engine->setVolume(clamped, source.id);
}

void AppState::flashSelectionHint()
{
    // Without this, the pause of an earlier flash would end first and hide the new hint too soon.
    if (m_selectionHintTask)
        m_selectionHintTask->cancel();
    setShowSelectionHint(true);
    m_selectionHintTask =
        hideAfterDelay(this, [](AppState &state) { state.setShowSelectionHint(false); });
}

void AppState::revealLastRecording()
{
    if (m_lastRecordingURL && m_dependencies.workspace)
        m_dependencies.workspace->revealFiles({*m_lastRecordingURL});
}

Task<void> AppState::openRecordingsFolder(const QUrl &folder)
{
    QPointer<AppState> self(this);
    const QString path = folder.toLocalFile();
    // The folder is made before it is opened, since it may not exist until the first recording.
    // Only the path goes to the pool, so that work does not need the state.
    const std::optional<QString> failure =
        co_await runInBackground([path] { return createFolder(path); });
    if (!self)
        co_return;
    if (failure) {
        setErrorMessage(Text::tr("The recordings folder could not be created: ") + *failure);
        co_return;
    }
    if (!m_dependencies.workspace || !m_dependencies.workspace->openUrl(folder))
        setErrorMessage(Text::tr("The recordings folder could not be opened."));
}

// Ignored while a recording starts or stops, so a double click cannot undo a start halfway.
void AppState::toggleRecording()
{
    if (m_isRecording)
        (void)stopRecording();
    else if (!m_isStartingRecording && !m_isStoppingRecording)
        (void)startRecording();
}

Task<void> AppState::startRecording()
{
    QPointer<AppState> self(this);
    if (isBusy() || selectedSources().isEmpty())
        co_return;

    // Raised before the first co_await, so a second call meets isBusy and returns.
    setIsStartingRecording(true);
    setErrorMessage(std::nullopt);
    // A failure left from an earlier recording would otherwise stop this one as soon as it had
    // started.
    m_sessionFailureMessage.reset();
    setSavedMessage(std::nullopt);
    setSourceWarnings({});

    // Without the service neither a permission nor a source can be had: say that, not what
    // failed because of it.
    if (audioServiceIsDown()) {
        setErrorMessage(CoreAudioError::audioServiceNotRunningMessage());
        // Each way out while the state lives must lower this flag; left up, it would keep isBusy
        // true and refuse every later start.
        setIsStartingRecording(false);
        co_return;
    }

    const QList<RecordingSource> requested = selectedSources();
    // Permission is asked for only when a microphone is among the chosen sources.
    if (std::any_of(requested.begin(), requested.end(),
                    [](const RecordingSource &s) { return s.isMicrophone(); })) {
        const bool granted = co_await m_dependencies.microphonePermissionRequester();
        if (!self)
            co_return;
        if (!granted) {
            // The service may have gone down during the prompt, and then a refusal says nothing
            // about the user's choice.
            setErrorMessage(audioServiceIsDown()
                                ? CoreAudioError::audioServiceNotRunningMessage()
                                : Text::tr("Microphone access was denied. Allow it in System "
                                           "Settings → Privacy & Security → Microphone."));
            setIsStartingRecording(false);
            co_return;
        }
    }
    // The permission prompt may have taken a while: look again.
    if (m_isRecording || m_isStoppingRecording || selectedSources().isEmpty()) {
        setIsStartingRecording(false);
        co_return;
    }

    RecordingEngineConfiguration configuration;
    // Read again instead of reusing the list made before the prompt, to match the check just
    // above.
    configuration.sources = selectedSources();
    configuration.volumes = m_volumes;
    configuration.passthroughEnabled = m_passthroughEnabled;
    configuration.format = recordingFormat();
    const QUrl folder = recordingsFolderURL();
    const QString extension = rawValue(configuration.format);
    const QDateTime date = QDateTime::currentDateTime();
    // The lambda copies three locals and uses no member, so it does not depend on the state while
    // it looks for a free file name.
    configuration.fileURL =
        co_await runInBackground([=] { return uniqueRecordingURL(date, folder, extension); });
    if (!self)
        co_return;

    std::shared_ptr<RecordingEngineSession> engine;
    // Held past the catch block so that the check for a destroyed state comes before any member is
    // used to report it.
    std::exception_ptr failure;
    try {
        if (m_dependencies.recordingEngineFactory)
            engine = m_dependencies.recordingEngineFactory(configuration);
        if (!engine)
            throw NoEngineError();
        // Installed before start(), so a failure during the start is heard too.
        // handleSessionFailure then finds no recording to stop and only leaves its message, which
        // is looked at once the start is done.
        engine->setErrorHandler([self](const QString &message) {
            MainThread::post([self, message] {
                if (self)
                    (void)self->handleSessionFailure(message);
            });
        });
        co_await engine->start();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        setErrorMessage(audioServiceIsDown() ? CoreAudioError::audioServiceNotRunningMessage()
                                             : describe(failure));
        setIsStartingRecording(false);
        co_return;
    }

    // The engine and the start date must be in place before startMeters: pollLevels does nothing
    // without an engine, and the timer runs from that date.
    m_engine = engine;
    QStringList warnings;
    // The engine can start although some sources failed; those become warnings, not an error.
    for (const auto &[id, line] : engine->sourceFailures())
        warnings.append(line);
    setSourceWarnings(warnings);
    setIsRecording(true);
    m_recordingStartDate = QDateTime::currentDateTime();
    startMeters();
    if (m_sessionFailureMessage) {
        co_await stopRecording(); // the engine failed while it was starting
        if (!self)
            co_return;
    }
    // Lowered last, after isRecording went up, so isBusy does not drop to false between starting
    // and recording.
    setIsStartingRecording(false);
}

Task<void> AppState::stopRecording()
{
    QPointer<AppState> self(this);
    if (m_stoppingTask) {
        // A copy, because the first stop clears the member when it finishes.
        const Task<QUrl> running = *m_stoppingTask; // a second stop joins the first
        try {
            co_await running;
        } catch (...) {
            // The first stop reports it.
        }
        co_return;
    }
    if (!m_isRecording || !m_engine)
        co_return;

    setIsRecording(false);
    setIsStoppingRecording(true);
    // Polling ends before the tracker is reset, or a late poll could bring old levels back.
    stopMeters();
    m_dependencies.levelTracker->reset();

    // Keeps the engine alive after m_engine is cleared below, since the warnings are still read
    // from it.
    const std::shared_ptr<RecordingEngineSession> engine = m_engine;
    const Task<QUrl> stopping = stopEngine(engine);
    // Published before the wait, so that another stop finds it and joins instead of stopping the
    // engine twice.
    m_stoppingTask = stopping;
    QUrl url;
    std::optional<QString> finishFailure;
    try {
        url = co_await stopping;
    } catch (...) {
        // Only the text is taken here: co_await is not allowed inside a catch block, and the
        // failure path below has to wait for a refresh.
        finishFailure = describe(std::current_exception());
    }
    if (!self)
        co_return;

    m_engine.reset();
    m_stoppingTask.reset();
    // Must come before refreshSources, which returns at once while isBusy is true.
    setIsStoppingRecording(false);
    if (finishFailure) {
        setSavedMessage(std::nullopt);
        // An older recording must not be revealed as if it were this one.
        setLastRecordingURL(std::nullopt);
        // When the session had failed before the stop did, both reasons are shown, the first cause
        // on the first line.
        setErrorMessage(m_sessionFailureMessage
                            ? *m_sessionFailureMessage + QLatin1Char('\n') + *finishFailure
                            : *finishFailure);
        co_await refreshSources();
        co_return;
    }
    setLastRecordingURL(url);
    // After a session failure the file may still be saved: its URL is kept, but the error stays up
    // and no success message replaces it.
    if (!m_sessionFailureMessage) {
        // Taken from the file itself, since the folder setting may have been changed during the
        // recording.
        const QUrl folder = QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absolutePath());
        setSavedMessage(Text::tr("Recording saved to ") + displayPath(folder));
        // Starts from the warnings given at the start, so sources that never opened stay listed
        // above the new ones.
        QStringList warnings = m_sourceWarnings;
        for (const RecordingSource &source : engine->sourcesWithoutAudio()) {
            warnings.append(Text::tr("No audio was received from ") + source.name +
                            Text::tr(" during this recording."));
        }
        for (const auto &[source, at] : engine->sourcesThatStopped())
            warnings.append(Text::tr("%1 stopped at %2").arg(source.name, elapsedText(at)));
        warnings.append(engine->lostAudioWarnings());
        setSourceWarnings(warnings);
    }
    // Changes during the recording were counted but not scanned; this catches up.
    co_await refreshSources();
}

Task<void> AppState::recoverUnfinishedRecordings()
{
    QPointer<AppState> self(this);
    const QUrl folder = recordingsFolderURL();
    const QStringList repaired =
        co_await runInBackground([folder] { return repairUnfinishedRecordings(folder); });
    // The files are repaired by now in any case. Only the message is held back, so it does not
    // appear in the middle of a new recording.
    if (!self || repaired.isEmpty() || isBusy())
        co_return;
    setSavedMessage(
        repaired.size() == 1
            ? Text::tr("Recovered a recording that ended unexpectedly: %1").arg(repaired.first())
            : Text::tr("Recovered %n recordings that ended unexpectedly.", nullptr,
                       int(repaired.size())));
    // Of several repaired files, the last in the list is the one revealLastRecording will show.
    // The list holds names, which are joined to the folder here.
    setLastRecordingURL(QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(repaired.last())));
}

Task<void> AppState::finishRecordingBeforeQuit()
{
    QPointer<AppState> self(this);
    // A stop during a start would find no recording and return, leaving the engine to start behind
    // it. So the start is waited out in 10 ms steps; an interrupted sleep ends the wait and goes
    // on to the stop.
    while (self && m_isStartingRecording) {
        if (!co_await sleepFor(10ms))
            break;
    }
    if (self)
        co_await stopRecording();
}

Task<void> AppState::handleSessionFailure(QString message)
{
    if (audioServiceIsDown())
        message = CoreAudioError::audioServiceNotRunningMessage();
    // Set before stopRecording, which reads it to decide between the saved message and the error.
    m_sessionFailureMessage = message;
    setErrorMessage(message);
    setSavedMessage(std::nullopt);
    if (m_isRecording)
        co_await stopRecording();
}

void AppState::startMeters()
{
    if (m_recordingStartDate)
        m_dependencies.timer->start(*m_recordingStartDate);
    m_levelTimerTask = pollPeriodically(this, LevelPoll::Peaks);
}

void AppState::resumeLevelPoll()
{
    // Restarts only a poll that ended by itself. No task means no recording, an unfinished one is
    // still polling, and a cancelled one was meant to end.
    if (m_levelTimerTask && m_levelTimerTask->isDone() && !m_levelTimerTask->isCancelled())
        m_levelTimerTask = pollPeriodically(this, LevelPoll::Latest);
}

bool AppState::levelsAreWatched() const
{
    return m_dependencies.levelTracker->hasListeners();
}

void AppState::stopMeters()
{
    m_dependencies.timer->stop();
    if (m_levelTimerTask)
        m_levelTimerTask->cancel();
    // Cleared as well as cancelled, so resumeLevelPoll finds nothing to restart after the stop.
    m_levelTimerTask.reset();
    m_recordingStartDate.reset();
}

void AppState::pollLevels(LevelPoll poll)
{
    if (!m_engine)
        return;
    const bool latest = poll == LevelPoll::Latest;
    const QHash<QString, float> snapshot =
        latest ? m_engine->levels()->takeLatest() : m_engine->levels()->takePeaks();
    QHash<QString, float> levels = m_dependencies.levelTracker->levelValues();
    // Joins the ids already shown with the new ones, so a source that sent nothing this time still
    // falls. A separate set also avoids changing the hash while walking it.
    QSet<QString> ids(levels.keyBegin(), levels.keyEnd());
    for (auto it = snapshot.keyBegin(); it != snapshot.keyEnd(); ++it)
        ids.insert(*it);
    for (const QString &id : std::as_const(ids)) {
        // The levels the poll left when it rested are old: only the latest counts then.
        float decayed = latest ? 0.0f : levels.value(id, 0.0f) * 0.72f;
        // Rises at once and falls by 28% a step: from 0.5 with no new sound come 0.36, then
        // 0.2592. Below 0.005 it snaps to 0, so 0.006 goes to 0 instead of fading without end.
        if (decayed < 0.005f)
            decayed = 0;
        levels.insert(id, std::max(snapshot.value(id, 0.0f), decayed));
    }
    m_dependencies.levelTracker->update(levels);
}

// Returns a copy, so the result stays valid when a refresh replaces the lists. System audio is
// found even when both lists are empty.
std::optional<RecordingSource> AppState::listedSource(const QString &sourceID) const
{
    if (sourceID == m_systemSource.id)
        return m_systemSource;
    for (const auto *list : {&m_appSources, &m_micSources}) {
        for (const RecordingSource &source : *list) {
            if (source.id == sourceID)
                return source;
        }
    }
    return std::nullopt;
}

void AppState::toggleSourceWithID(const QString &sourceID)
{
    // An id that has left the lists, as from a view not yet updated, is ignored.
    if (auto source = listedSource(sourceID))
        toggleSource(*source);
}

void AppState::setVolumeForID(float value, const QString &sourceID)
{
    // Unlike setVolume, this stores nothing for a source that is not listed.
    if (auto source = listedSource(sourceID))
        setVolume(value, *source);
}

void AppState::refreshSourcesNow()
{
    (void)refreshSources();
}

void AppState::openRecordingsFolderNow()
{
    (void)openRecordingsFolder(recordingsFolderURL());
}

// For callers that cannot await: the task is dropped, and the outcome arrives through the messages
// and flags.
void AppState::stopRecordingNow()
{
    (void)stopRecording();
}

} // namespace corvella
