#pragma once

#include "engine/RecordingEngineSession.h"
#include "engine/RecordingFormat.h"
#include "engine/RecordingSource.h"
#include "support/Task.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvella {

class AudioLevelTracker;
class RecordingTimer;
class Settings;
class Workspace;
namespace AudioInputDeviceEnumerator {
struct InputDevice;
}
namespace AudioProcessEnumerator {
struct ProcessInfo;
}

// The one observable object through which the views see and change the application: the
// sources, the selection and volumes, the persisted settings, the messages of the last recording
// and the lifecycle of a recording. Every published property notifies on every assignment.
// Main thread.
class AppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<corvella::RecordingSource> appSources READ appSources NOTIFY appSourcesChanged)
    Q_PROPERTY(QList<corvella::RecordingSource> micSources READ micSources NOTIFY micSourcesChanged)
    Q_PROPERTY(corvella::RecordingSource systemSource READ systemSource CONSTANT)
    Q_PROPERTY(
        QStringList selectedSourceIDs READ selectedSourceIDList NOTIFY selectedSourceIDsChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isStartingRecording READ isStartingRecording NOTIFY isStartingRecordingChanged)
    Q_PROPERTY(bool isStoppingRecording READ isStoppingRecording NOTIFY isStoppingRecordingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText WRITE setErrorMessageText NOTIFY
                   errorMessageChanged)
    Q_PROPERTY(QStringList sourceWarnings READ sourceWarnings WRITE setSourceWarnings NOTIFY
                   sourceWarningsChanged)
    Q_PROPERTY(QUrl lastRecordingURL READ lastRecordingURLValue NOTIFY lastRecordingURLChanged)
    Q_PROPERTY(QString savedMessage READ savedMessageText WRITE setSavedMessageText NOTIFY
                   savedMessageChanged)
    Q_PROPERTY(bool showSelectionHint READ showSelectionHint NOTIFY showSelectionHintChanged)
    Q_PROPERTY(bool passthroughEnabled READ passthroughEnabled WRITE setPassthroughEnabled NOTIFY
                   passthroughEnabledChanged)
    Q_PROPERTY(QString recordingFormatRaw READ recordingFormatRaw WRITE setRecordingFormatRaw NOTIFY
                   recordingFormatRawChanged)
    Q_PROPERTY(QString recordingsFolderPath READ recordingsFolderPath WRITE setRecordingsFolderPath
                   NOTIFY recordingsFolderPathChanged)
    // Derived values; they notify whenever one of their inputs is assigned.
    Q_PROPERTY(QList<corvella::RecordingSource> selectedSources READ selectedSources NOTIFY
                   selectedSourcesChanged)
    Q_PROPERTY(QUrl recordingsFolderURL READ recordingsFolderURL NOTIFY recordingsFolderPathChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)

public:
    // Everything the state reaches outside itself, so that tests can replace it.
    struct Dependencies {
        std::function<std::vector<AudioProcessEnumerator::ProcessInfo>()>
            audioProcesses; // run off the main thread
        std::function<std::vector<AudioInputDeviceEnumerator::InputDevice>()> inputDevices;
        std::function<Task<bool>()> microphonePermissionRequester;
        // Whether the audio service runs; absent: assumed to. Cheap, main thread.
        std::function<bool()> audioServiceRunning;
        RecordingEngineFactory recordingEngineFactory;
        std::shared_ptr<Workspace> workspace;
        Settings *settings = nullptr;
        AudioLevelTracker *levelTracker = nullptr;
        RecordingTimer *timer = nullptr;
        // Calls its argument, on any thread, after each change of the hardware's lists of
        // applications or devices, until the returned token is let go. Without it the lists
        // are scanned every few seconds instead.
        std::function<std::shared_ptr<void>(std::function<void()>)> watchSources;

        // The program's own: the platform's enumerations, workspace and permission prompt,
        // the recording engine, the standard settings and the shared tracker and timer.
        static Dependencies standard();
    };

    // The application's one instance, created on first use with the standard dependencies.
    static AppState &shared();
    // Replaces what `Dependencies::standard()` uses for these two. Call before `shared()`.
    static void setDefaultMicrophonePermissionRequester(std::function<Task<bool>()> requester);
    static void setDefaultRecordingEngineFactory(RecordingEngineFactory factory);
    static void setDefaultAudioServiceProbe(std::function<bool()> probe);

    explicit AppState(Dependencies dependencies, QObject *parent = nullptr);
    ~AppState() override;

    const QList<RecordingSource> &appSources() const { return m_appSources; }
    const QList<RecordingSource> &micSources() const { return m_micSources; }
    const RecordingSource &systemSource() const { return m_systemSource; }
    const QSet<QString> &selectedSourceIDs() const { return m_selectedSourceIDs; }
    QStringList selectedSourceIDList() const;
    const QHash<QString, float> &volumes() const { return m_volumes; }
    Q_INVOKABLE float volumeFor(const QString &sourceID) const;
    bool isRecording() const { return m_isRecording; }
    bool isStartingRecording() const { return m_isStartingRecording; }
    bool isStoppingRecording() const { return m_isStoppingRecording; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const QStringList &sourceWarnings() const { return m_sourceWarnings; }
    const std::optional<QUrl> &lastRecordingURL() const { return m_lastRecordingURL; }
    const std::optional<QString> &savedMessage() const { return m_savedMessage; }
    bool showSelectionHint() const { return m_showSelectionHint; }
    bool passthroughEnabled() const { return m_passthroughEnabled; }
    const QString &recordingFormatRaw() const { return m_recordingFormatRaw; }
    const QString &recordingsFolderPath() const { return m_recordingsFolderPath; }

    QList<RecordingSource> selectedSources() const;
    QUrl recordingsFolderURL() const;
    RecordingFormat recordingFormat() const;
    bool isBusy() const;

    // What the views may assign: the messages (to dismiss them) and the three settings.
    void setErrorMessage(std::optional<QString> message);
    void setSavedMessage(std::optional<QString> message);
    void setSourceWarnings(const QStringList &warnings);
    void setPassthroughEnabled(bool enabled);
    void setRecordingFormatRaw(const QString &raw);
    void setRecordingsFolderPath(const QString &path);

    // Sources and selection.
    Task<void> refreshSources();
    // Follows the hardware's lists from now on (or scans them every few seconds without a
    // watcher); nothing is scanned while a recording starts, runs or stops.
    Q_INVOKABLE void startSourceRefresh();
    // Ends the periodic refresh; the main window calls it when it goes away.
    Q_INVOKABLE void stopSourceRefresh();
    void toggleSource(const RecordingSource &source);
    void setVolume(float value, const RecordingSource &source);
    Q_INVOKABLE void flashSelectionHint();
    Q_INVOKABLE void revealLastRecording();
    Task<void> openRecordingsFolder(const QUrl &folder);

    // The recording lifecycle.
    Q_INVOKABLE void toggleRecording();
    Task<void> startRecording();
    Task<void> stopRecording();
    // Repairs, off the main thread, the recordings in the recordings folder that a crash left
    // unfinished, and announces them in the saved banner; the file button shows the newest.
    // Called once at launch.
    Task<void> recoverUnfinishedRecordings();
    // Returns once no recording is starting, running or stopping; the shell then quits.
    Task<void> finishRecordingBeforeQuit();

    // View-facing forms of the operations above, by source id.
    Q_INVOKABLE void toggleSourceWithID(const QString &sourceID);
    Q_INVOKABLE void setVolumeForID(float value, const QString &sourceID);
    Q_INVOKABLE void refreshSourcesNow();
    Q_INVOKABLE void openRecordingsFolderNow();
    Q_INVOKABLE void stopRecordingNow();
    Q_INVOKABLE bool isSelected(const QString &sourceID) const;

    enum class LevelPoll {
        Peaks,  // the peaks since the last poll, over the decaying levels
        Latest, // each source's latest level alone (the poll rested meanwhile)
    };
    // One step of the level task: smooths the engine's peaks into the level tracker.
    void pollLevels(LevelPoll poll = LevelPoll::Peaks);
    // Whether a view listens to the levels; the level task rests while none does.
    bool levelsAreWatched() const;

    // The desktop the state opens and reveals files in; may be null.
    const std::shared_ptr<Workspace> &workspace() const { return m_dependencies.workspace; }

    // The engine of the running recording, if any (tests).
    std::shared_ptr<RecordingEngineSession> engine() const { return m_engine; }

signals:
    void appSourcesChanged();
    void micSourcesChanged();
    void selectedSourceIDsChanged();
    void isRecordingChanged();
    void isStartingRecordingChanged();
    void isStoppingRecordingChanged();
    void errorMessageChanged();
    void sourceWarningsChanged();
    void lastRecordingURLChanged();
    void savedMessageChanged();
    void showSelectionHintChanged();
    void passthroughEnabledChanged();
    void recordingFormatRawChanged();
    void recordingsFolderPathChanged();
    void selectedSourcesChanged();
    void isBusyChanged();

private:
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    void setErrorMessageText(const QString &text);
    QString savedMessageText() const { return m_savedMessage.value_or(QString()); }
    void setSavedMessageText(const QString &text);
    QUrl lastRecordingURLValue() const { return m_lastRecordingURL.value_or(QUrl()); }

    void setAppSources(QList<RecordingSource> sources);
    void setMicSources(QList<RecordingSource> sources);
    void setSelectedSourceIDs(QSet<QString> ids);
    void setIsRecording(bool value);
    void setIsStartingRecording(bool value);
    void setIsStoppingRecording(bool value);
    void setLastRecordingURL(std::optional<QUrl> url);
    void setShowSelectionHint(bool value);
    std::optional<RecordingSource> listedSource(const QString &sourceID) const;
    bool audioServiceIsDown() const;

    Task<void> handleSessionFailure(QString message);
    void startMeters();
    void stopMeters();
    void resumeLevelPoll();
    // A burst of hardware changes becomes one refresh, after the burst.
    void sourceListsChanged();
    // Scans the lists, again while a request made during a scan may have missed a change.
    Task<void> scanUntilCurrent();
    void applySourceLists(const std::vector<AudioProcessEnumerator::ProcessInfo> &processes,
                          const std::vector<AudioInputDeviceEnumerator::InputDevice> &devices);

    QList<RecordingSource> m_appSources;
    QList<RecordingSource> m_micSources;
    const RecordingSource m_systemSource = RecordingSource::systemAudio();
    QSet<QString> m_selectedSourceIDs;
    QHash<QString, float> m_volumes;
    bool m_isRecording = false;
    bool m_isStartingRecording = false;
    bool m_isStoppingRecording = false;
    std::optional<QString> m_errorMessage;
    QStringList m_sourceWarnings;
    std::optional<QUrl> m_lastRecordingURL;
    std::optional<QString> m_savedMessage;
    bool m_showSelectionHint = false;
    std::optional<Task<void>> m_selectionHintTask;
    bool m_passthroughEnabled = false;
    QString m_recordingFormatRaw;
    QString m_recordingsFolderPath;
    std::shared_ptr<RecordingEngineSession> m_engine;
    std::optional<Task<QUrl>> m_stoppingTask;
    std::optional<QString> m_sessionFailureMessage;
    std::optional<QDateTime> m_recordingStartDate;
    std::optional<Task<void>> m_levelTimerTask;
    std::optional<Task<void>> m_sourceRefreshTimerTask;
    std::shared_ptr<void> m_sourceWatch;
    std::optional<Task<void>> m_sourceChangeTask;
    std::optional<Task<void>> m_sourceScans; // the scans in flight, if any
    bool m_scanAgain = false;
    uint64_t m_sourceListChanges = 0; // changes the watcher reported
    // The count when the scan in flight began, and when the last completed one began, each if
    // the watcher followed the lists then and since.
    std::optional<uint64_t> m_scanStartChanges;
    std::optional<uint64_t> m_listedAtChanges;
    Dependencies m_dependencies;
};

} // namespace corvella
