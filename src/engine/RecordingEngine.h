#pragma once

#include "audio/AudioEngine.h"
#include "audio/EqualizerUnit.h"
#include "audio/MixerNode.h"
#include "audio/OutputDriver.h"
#include "audio/PlayerNode.h"
#include "capture/AudioHardware.h"
#include "capture/MicrophoneCapture.h"
#include "capture/ProcessTapCapture.h"
#include "capture/Workspace.h"
#include "engine/AudioReceivedFlag.h"
#include "engine/BoundedBufferScheduler.h"
#include "engine/LostAudioLog.h"
#include "engine/QueuedFileWriter.h"
#include "engine/RecordingEngineSession.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace corvella {

class SerialQueue;

// Records one recording: one capture per source, each played through its own player and gain
// stage into a record mixer, whose tap measures the mix and hands it to a bounded, queued file
// writer; optionally the mix is heard on the output. Start, stop, restart after an output change
// and volume changes run one at a time on the engine's control queue. Make it with `create`:
// the callbacks it installs hold it weakly.
class RecordingEngine : public RecordingEngineSession,
                        public std::enable_shared_from_this<RecordingEngine> {
public:
    using Configuration = RecordingEngineConfiguration;
    using Capture =
        std::variant<std::shared_ptr<ProcessTapCapture>, std::shared_ptr<MicrophoneCapture>>;

    // What the engine records from and plays to; an absent part is the process-wide one.
    struct Environment {
        std::shared_ptr<OutputDriver> output;
        std::shared_ptr<AudioHardware> hardware;
        std::shared_ptr<Workspace> workspace;
    };

    struct ActiveSource {
        RecordingSource source;
        Capture capture;
        std::shared_ptr<PlayerNode> player;
        std::shared_ptr<EqualizerUnit> gainUnit;
        std::shared_ptr<BoundedBufferScheduler> scheduler;
        std::shared_ptr<AudioReceivedFlag> audioReceived;
    };

    static constexpr int kMaxPendingSourceBuffers = 96;
    static constexpr int kMaxPendingFileBuffers = 24;
    static constexpr uint32_t kMixTapFrames = 4096;
    // How much of each source waits beyond a cycle's need, to absorb late deliveries; the
    // mixer holds every source there, whatever its clock.
    static constexpr double kSourceBacklogSeconds = 0.04;
    static uint32_t backlogTargetFrames(double sampleRate)
    {
        return uint32_t(sampleRate * kSourceBacklogSeconds);
    }
    // How long the file waits for a source's first audio before it begins with silence.
    static constexpr std::chrono::seconds kMaxWaitForFirstAudio{1};
    // How long a start waits for the file to begin before it returns.
    static constexpr std::chrono::milliseconds kMaxWaitForTheFileToBegin{500};
    static constexpr std::chrono::milliseconds kDrainTimeout{250};
    static constexpr std::chrono::milliseconds kDrainPollInterval{10};

    static std::shared_ptr<RecordingEngine> create(Configuration configuration,
                                                   Environment environment = {});

    RecordingEngine(Configuration configuration, Environment environment);
    ~RecordingEngine() override;
    RecordingEngine(const RecordingEngine &) = delete;
    RecordingEngine &operator=(const RecordingEngine &) = delete;

    std::shared_ptr<LevelStore> levels() const override { return m_levels; }
    std::map<QString, QString> sourceFailures() const override;
    // On the control queue: synchronously from elsewhere, directly from the queue itself.
    QList<RecordingSource> sourcesWithoutAudio() override;
    QList<std::pair<RecordingSource, std::chrono::milliseconds>> sourcesThatStopped() override;
    void setErrorHandler(std::function<void(const QString &)> handler) override;
    QStringList lostAudioWarnings() const override { return m_lostAudio->warnings(); }

    Task<void> start() override;
    Task<QUrl> stop() override;
    void setVolume(float volume, const QString &sourceID) override;

    const Configuration &configuration() const { return m_configuration; }
    const AudioFormat &canonicalFormat() const { return m_canonicalFormat; }
    const std::shared_ptr<SerialQueue> &controlQueue() const { return m_controlQueue; }
    // Any thread.
    bool isRunning() const { return m_running.load(); }
    // Output frames rendered before the file's first, the wait for the first audio. Any thread,
    // once the file has begun.
    uint64_t framesBeforeTheFile() const { return m_recordMixer->framesBeforeTap(); }
    // Mixed buffers handed to the writer so far. Any thread.
    uint64_t mixedBufferCount() const { return m_mixedBufferCount->load(); }
    // Snapshots taken on the control queue. Any thread but a tap or capture thread.
    std::vector<ActiveSource> activeSources() const;
    std::shared_ptr<QueuedFileWriter> fileWriter() const;
    const std::shared_ptr<LostAudioLog> &lostAudio() const { return m_lostAudio; }
    // Runs the job on the graph's worker, which hands the mix to the writer. Any thread.
    void postToAudioWorker(std::function<void()> job) { m_engine->postToWorker(std::move(job)); }

private:
    // Control queue only.
    void startOnQueue();
    void stopOnQueue(std::function<void()> completion);
    void restartOnQueue();
    void catchUpWithTheSources();
    uint64_t surplusFrames() const;
    void stopCaptures();
    // Following the audio service through an absence: microphones are started again when it
    // is back (and their device is), the absence goes to the lost-audio log.
    void listenToService();
    void stopListeningToService();
    void serviceChanged();
    void restartMicrophones();
    double secondsRecorded() const;
    std::shared_ptr<AudioHardware> hardware() const;
    Capture makeCapture(const RecordingSource &source) const;
    void waitForTheFileToBegin();
    void installSourceCallback(ActiveSource &active);
    QList<RecordingSource> silentSources() const;
    void noteStoppedSources();

    // Any thread.
    void reportError(const QString &message) const;
    std::function<void(const QString &)> reporter() const;

    const std::shared_ptr<SerialQueue> m_controlQueue;
    const Configuration m_configuration;
    const Environment m_environment;
    const std::shared_ptr<LevelStore> m_levels;
    const std::shared_ptr<LostAudioLog> m_lostAudio;
    std::map<QString, QString> m_sourceFailures;
    mutable std::mutex m_errorHandlerLock;
    std::function<void(const QString &)> m_errorHandler;
    const std::unique_ptr<AudioEngine> m_engine;
    const std::shared_ptr<MixerNode> m_recordMixer;
    std::vector<ActiveSource> m_activeSources;
    std::shared_ptr<QueuedFileWriter> m_fileWriter;
    std::optional<AudioEngine::ObserverToken> m_configChangeObserver;
    std::atomic<bool> m_running{false};
    const AudioFormat m_canonicalFormat;
    const std::shared_ptr<std::atomic<uint64_t>> m_mixedBufferCount;
    QList<std::pair<RecordingSource, std::chrono::milliseconds>> m_stoppedSources;
    std::chrono::steady_clock::time_point m_startedAt;
    std::vector<PropertyListenerRegistration> m_serviceListeners;
    uint32_t m_serviceConnection = 0;    // the connection the captures were made on; 0: away
    std::set<QString> m_microphonesAway; // source ids
};

} // namespace corvella
