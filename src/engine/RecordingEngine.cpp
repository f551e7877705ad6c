#include "engine/RecordingEngine.h"

#include "audio/AudioError.h"
#include "audio/Dsp.h"
#include "audio/SourceStrip.h"
#include "capture/TapTarget.h"
#include "engine/RecordingEngineError.h"
#include "engine/RecordingFormat.h"
#include "support/LocalizedError.h"
#include "support/Product.h"
#include "support/SerialQueue.h"
#include "support/Text.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <filesystem>
#include <future>
#include <system_error>
#include <thread>

namespace corvella {

namespace {

constexpr double kCanonicalSampleRate = 48000;
constexpr uint32_t kCanonicalChannels = 2;
constexpr uint64_t kMixFramesPerSecond = 48000;
constexpr int32_t kCannotFinishFile = -36; // I/O

// Why the folder of a recording could not be made, in the words of the operating system.
class FolderCreationError : public LocalizedError {
public:
    explicit FolderCreationError(const std::error_code &code)
        : m_description(QString::fromLocal8Bit(code.message()))
    {
    }
    QString localizedDescription() const override { return m_description; }

private:
    QString m_description;
};

template <typename F> void withCapture(const RecordingEngine::Capture &capture, F &&f)
{
    std::visit([&](const auto &c) { f(*c); }, capture);
}

std::optional<AudioFormat> captureFormat(const RecordingEngine::Capture &capture)
{
    std::optional<AudioFormat> format;
    withCapture(capture, [&](auto &c) { format = c.format(); });
    return format;
}

// Silence of `frames` frames into the file: at most the second a recording waits for its first
// audio, which the writer's queue holds.
void writeSilence(QueuedFileWriter &writer, uint64_t frames,
                  const std::function<void(const QString &)> &report)
{
    constexpr uint32_t kPiece = 4096;
    auto piece = frames > 0
                     ? PcmBuffer::create(
                           *AudioFormat::standard(kCanonicalSampleRate, kCanonicalChannels), kPiece)
                     : nullptr;
    for (uint64_t done = 0; piece && done < frames;) {
        const auto n = uint32_t(std::min<uint64_t>(frames - done, kPiece));
        piece->setFrameLength(n);
        writer.write(*piece, report);
        done += n;
    }
}

void createFolder(const QUrl &fileURL)
{
    const std::filesystem::path folder =
        std::filesystem::path(QFile::encodeName(fileURL.toLocalFile()).toStdString()).parent_path();
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code)
        throw FolderCreationError(code);
    if (!std::filesystem::is_directory(folder, code))
        throw FolderCreationError(std::make_error_code(std::errc::not_a_directory));
}

} // namespace

std::shared_ptr<RecordingEngine> RecordingEngine::create(Configuration configuration,
                                                         Environment environment)
{
    return std::make_shared<RecordingEngine>(std::move(configuration), std::move(environment));
}

RecordingEngine::RecordingEngine(Configuration configuration, Environment environment)
    : m_controlQueue(std::make_shared<SerialQueue>(QString::fromLatin1(Product::kBundleIdentifier) +
                                                   QStringLiteral(".engine-control"))),
      m_configuration(std::move(configuration)), m_environment(std::move(environment)),
      m_levels(std::make_shared<LevelStore>()), m_lostAudio(std::make_shared<LostAudioLog>()),
      m_engine(std::make_unique<AudioEngine>(m_environment.output)),
      m_recordMixer(std::make_shared<MixerNode>()),
      m_canonicalFormat(*AudioFormat::standard(kCanonicalSampleRate, kCanonicalChannels)),
      m_mixedBufferCount(std::make_shared<std::atomic<uint64_t>>(0))
{
}

RecordingEngine::~RecordingEngine()
{
    if (m_configChangeObserver)
        m_engine->removeConfigurationChangeObserver(*m_configChangeObserver);
}

std::map<QString, QString> RecordingEngine::sourceFailures() const
{
    return m_sourceFailures;
}

void RecordingEngine::setErrorHandler(std::function<void(const QString &)> handler)
{
    std::lock_guard lock(m_errorHandlerLock);
    m_errorHandler = std::move(handler);
}

void RecordingEngine::reportError(const QString &message) const
{
    std::function<void(const QString &)> handler;
    {
        std::lock_guard lock(m_errorHandlerLock);
        handler = m_errorHandler;
    }
    if (handler)
        handler(message);
}

std::function<void(const QString &)> RecordingEngine::reporter() const
{
    std::weak_ptr<const RecordingEngine> weak = weak_from_this();
    return [weak](const QString &message) {
        if (auto self = weak.lock())
            self->reportError(message);
    };
}

std::shared_ptr<AudioHardware> RecordingEngine::hardware() const
{
    return m_environment.hardware ? m_environment.hardware : defaultAudioHardware();
}

RecordingEngine::Capture RecordingEngine::makeCapture(const RecordingSource &source) const
{
    const auto hardware = this->hardware();
    const auto workspace = m_environment.workspace ? m_environment.workspace : defaultWorkspace();
    const bool mute = m_configuration.passthroughEnabled;
    if (const auto *app = std::get_if<RecordingSource::App>(&source.kind))
        return ProcessTapCapture::create(TapTarget::process(app->pid), mute, hardware, workspace);
    if (const auto *mic = std::get_if<RecordingSource::Microphone>(&source.kind))
        return MicrophoneCapture::create(mic->deviceUID, hardware);
    return ProcessTapCapture::create(TapTarget::systemAudio(), mute, hardware, workspace);
}

Task<void> RecordingEngine::start()
{
    auto self = shared_from_this();
    co_await awaitCallback<void>([self](const Completion<void> &done) {
        self->m_controlQueue->async([self, done] {
            try {
                self->startOnQueue();
                done();
            } catch (...) {
                done.fail(std::current_exception());
            }
        });
    });
}

Task<QUrl> RecordingEngine::stop()
{
    // From the moment the stop is asked for, a mix that runs dry is the captures ending: the
    // file ends with their last sound, not with the moments the stop takes to reach them.
    m_recordMixer->holdBackDrainedCycles();
    auto self = shared_from_this();
    co_return co_await awaitCallback<QUrl>([self](const Completion<QUrl> &done) {
        self->m_controlQueue->async([self, done] {
            const QUrl url = self->m_configuration.fileURL;
            self->stopOnQueue([done, url, writer = self->m_fileWriter] {
                if (auto failure = writer ? writer->finishFailure() : std::nullopt)
                    done.fail(std::make_exception_ptr(AudioError(kCannotFinishFile, *failure)));
                else
                    done(url);
            });
        });
    });
}

void RecordingEngine::startOnQueue()
{
    // The output first: the captures' streams join its driver group, and made after it they run
    // on its device's driver from their first cycle. Made before it, they would start on
    // another driver (a muted application's private sink) and move when the output came, a
    // jump in their cycles' times read as audio lost at the start.
    m_engine->openOutput();
    std::vector<std::pair<RecordingSource, Capture>> started;
    for (const RecordingSource &source : m_configuration.sources) {
        Capture capture = makeCapture(source);
        try {
            withCapture(capture, [](auto &c) { c.start(); });
            started.emplace_back(source, std::move(capture));
        } catch (...) {
            m_sourceFailures[source.id] =
                source.name + QStringLiteral(": ") + describe(std::current_exception());
        }
    }
    if (started.empty()) {
        m_engine->stop();
        throw RecordingEngineError::noSourcesStarted(m_sourceFailures);
    }

    m_engine->attach(m_recordMixer);
    m_engine->connect(m_recordMixer, m_engine->mainMixerNode(), m_canonicalFormat);
    // Without passthrough the graph still renders against the output, silently.
    m_engine->mainMixerNode()->setOutputVolume(m_configuration.passthroughEnabled ? 1.0f : 0.0f);

    for (auto &[source, capture] : started) {
        const SourceStrip strip =
            SourceStrip::add(*m_engine, m_recordMixer, captureFormat(capture));
        ActiveSource active{source,       std::move(capture),
                            strip.player, strip.gain,
                            nullptr,      std::make_shared<AudioReceivedFlag>()};
        active.scheduler =
            std::make_shared<BoundedBufferScheduler>(active.player, kMaxPendingSourceBuffers);
        active.scheduler->setLostAudioLog(m_lostAudio, source.name);
        if (const auto format = captureFormat(active.capture))
            active.player->setBacklogTarget(backlogTargetFrames(format->sampleRate()));
        strip.setVolume(m_configuration.volumes.value(source.id, 1.0f));
        m_activeSources.push_back(std::move(active));
    }
    // Every source is heard as late as the slowest to arrive, so that they stay together: a
    // microphone's tap hands on whole buffers of its own size, given time to come (see
    // MicrophoneCapture::kDeliveryFrames); an application's tap every cycle.
    std::chrono::nanoseconds liveDelay{0};
    for (const ActiveSource &active : m_activeSources) {
        const auto format = captureFormat(active.capture);
        if (std::holds_alternative<std::shared_ptr<MicrophoneCapture>>(active.capture) && format &&
            format->sampleRate() > 0)
            liveDelay = std::max(
                liveDelay, std::chrono::nanoseconds(int64_t(MicrophoneCapture::kDeliveryFrames *
                                                            1e9 / format->sampleRate())));
    }
    for (ActiveSource &active : m_activeSources)
        active.player->setLiveDelay(liveDelay);

    std::unique_ptr<AudioFile> file;
    try {
        createFolder(m_configuration.fileURL);
        file = std::make_unique<AudioFile>(m_configuration.fileURL,
                                           fileSettings(m_configuration.format,
                                                        m_canonicalFormat.sampleRate(),
                                                        m_canonicalFormat.channelCount()));
    } catch (...) {
        auto error = std::current_exception();
        stopCaptures();
        m_engine->stop();
        throw RecordingEngineError::fileCreationFailed(error, m_configuration.fileURL);
    }

    m_fileWriter = std::make_shared<QueuedFileWriter>(std::move(file), kMaxPendingFileBuffers);

    // The file begins with the first audio any source captured: the moments before it are only
    // the wait for the first delivery.
    m_recordMixer->tapFromFirstLiveFrame(
        uint64_t(kMaxWaitForFirstAudio.count() * m_engine->outputFormat().sampleRate()));
    m_recordMixer->installTap(
        0, kMixTapFrames, m_canonicalFormat,
        [levels = m_levels, writer = m_fileWriter, report = reporter(), count = m_mixedBufferCount,
         lost = m_lostAudio, master = QString::fromLatin1(RecordingSource::kMasterID),
         mixer = m_recordMixer,
         first = true](const PcmBuffer &buffer, const AudioTime &time) mutable {
            if (std::exchange(first, false))
                writeSilence(*writer, mixer->leadingSilence(), report);
            if (time.lostFrames > 0 && time.sampleRate > 0)
                lost->add(QString(), double(time.sampleTime) / time.sampleRate,
                          double(time.lostFrames) / time.sampleRate);
            levels->updatePeak(peakLevel(buffer), master);
            writer->write(buffer, report);
            count->fetch_add(1);
        });

    try {
        m_engine->prepare();
        m_engine->start();
    } catch (...) {
        auto error = std::current_exception();
        m_recordMixer->removeTap(0);
        // The file is deleted only once the writer has let go of it: finishing some containers
        // writes the file anew, which would bring a deleted file back.
        std::promise<void> closed;
        m_fileWriter->close([&closed] { closed.set_value(); });
        closed.get_future().wait();
        m_fileWriter.reset();
        stopCaptures();
        QFile::remove(m_configuration.fileURL.toLocalFile());
        std::rethrow_exception(error);
    }

    for (ActiveSource &active : m_activeSources) {
        active.scheduler->clearStopped();
        active.player->play();
    }
    m_running = true;

    for (ActiveSource &active : m_activeSources)
        installSourceCallback(active);
    listenToService();
    waitForTheFileToBegin();
    m_startedAt = std::chrono::steady_clock::now();

    std::weak_ptr<RecordingEngine> weak = weak_from_this();
    std::weak_ptr<SerialQueue> queue = m_controlQueue;
    m_configChangeObserver = m_engine->addConfigurationChangeObserver([weak, queue](AudioEngine &) {
        if (auto q = queue.lock())
            q->async([weak] {
                if (auto self = weak.lock())
                    self->restartOnQueue();
            });
    });
}

void RecordingEngine::waitForTheFileToBegin()
{
    // The recording's time begins with the file, at the first frame a source captured. A
    // source's stream runs only once it is linked, which a busy machine's session manager can
    // take a few hundred milliseconds to do after the captures started; the time shown would
    // otherwise run ahead of the file by that much. Bounded: nothing may be playing yet.
    const auto deadline = std::chrono::steady_clock::now() + kMaxWaitForTheFileToBegin;
    while (!m_recordMixer->tapBegan() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void RecordingEngine::installSourceCallback(ActiveSource &active)
{
    PcmBufferHandler handler = [levels = m_levels, scheduler = active.scheduler,
                                flag = active.audioReceived, id = active.source.id,
                                mixed = m_mixedBufferCount,
                                report = reporter()](std::shared_ptr<PcmBuffer> buffer) {
        if (!buffer)
            return;
        flag->set(mixed->load() * kMixTapFrames);
        levels->updatePeak(peakLevel(*buffer), id);
        scheduler->schedule(std::move(buffer), report);
    };
    withCapture(active.capture, [&](auto &c) { c.setBufferHandler(handler); });
    if (const auto *tap = std::get_if<std::shared_ptr<ProcessTapCapture>>(&active.capture))
        (*tap)->setFailureHandler([flag = active.audioReceived] { flag->markFailed(); });
}

void RecordingEngine::stopCaptures()
{
    for (ActiveSource &active : m_activeSources) {
        withCapture(active.capture, [](auto &c) {
            c.setBufferHandler([](const std::shared_ptr<PcmBuffer> &) {});
            c.stop();
        });
        if (const auto *tap = std::get_if<std::shared_ptr<ProcessTapCapture>>(&active.capture))
            (*tap)->setFailureHandler({});
    }
}

void RecordingEngine::restartOnQueue()
{
    if (!m_running)
        return;
    try {
        m_engine->prepare();
        catchUpWithTheSources();
        m_engine->start();
    } catch (const AudioError &error) {
        // The output goes on by itself while the audio service is away; it gives up only once
        // the service has not come back in time.
        if (error.code() == kAudioHardwareNotRunningError)
            reportError(Text::tr("Recording stopped because the audio service stopped and did "
                                 "not come back."));
        else
            reportError(Text::tr("Recording stopped because the audio output changed.") +
                        QLatin1Char(' ') + error.localizedDescription());
        return;
    } catch (...) {
        reportError(Text::tr("Recording stopped because the audio output changed.") +
                    QLatin1Char(' ') + describe(std::current_exception()));
        return;
    }
    for (ActiveSource &active : m_activeSources) {
        active.scheduler->clearStopped();
        active.player->play();
    }
}

// What the sources captured while the output was away is mixed into the file before the output
// comes back, so the outage does not stay on as delay: every source then plays as far behind its
// capture as its start left it. In pieces the mix tap's ring holds, with the worker handing
// them on in between; a worker that does not leaves the rest as delay rather than lose it.
void RecordingEngine::catchUpWithTheSources()
{
    constexpr uint64_t kBuffersAhead = 4;
    const uint64_t frames = surplusFrames();
    const uint64_t before = m_mixedBufferCount->load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (uint64_t done = 0; done < frames;) {
        const auto handedOn = [&] {
            return (m_mixedBufferCount->load() - before + kBuffersAhead) * kMixTapFrames >= done;
        };
        while (!handedOn() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!handedOn())
            return;
        const auto n = uint32_t(std::min<uint64_t>(frames - done, kMixTapFrames));
        m_engine->renderWhileStopped(n);
        done += n;
    }
}

// Output frames that every source still delivering has queued beyond its start's backlog. Read
// while no output renders, so the render thread's figures hold still.
uint64_t RecordingEngine::surplusFrames() const
{
    std::optional<double> seconds;
    for (const ActiveSource &active : m_activeSources) {
        const auto format = captureFormat(active.capture);
        const PlayerNode &player = *active.player;
        // A source that ran dry or has not begun says nothing about the outage.
        if (!format || !(format->sampleRate() > 0) || !player.isFlowing() ||
            player.queuedFrames() <= 0)
            continue;
        const double surplus =
            double(player.queuedFrames() - player.startBacklog()) / format->sampleRate();
        seconds = std::min(seconds.value_or(surplus), surplus);
    }
    if (!seconds || *seconds <= 0)
        return 0;
    return uint64_t(*seconds * m_engine->outputFormat().sampleRate());
}

void RecordingEngine::listenToService()
{
    const auto hardware = this->hardware();
    uint32_t size = sizeof(m_serviceConnection);
    if (hardware->getPropertyData(kAudioObjectSystemObject, {kAudioHardwarePropertyServiceRunning},
                                  0, nullptr, size, &m_serviceConnection) != kAudioHardwareNoError)
        return; // a hardware without a service to lose
    std::weak_ptr<RecordingEngine> weak = weak_from_this();
    // A microphone that was not there when the service came back may come after it.
    for (uint32_t selector :
         {kAudioHardwarePropertyServiceRunning, kAudioHardwarePropertyDevices}) {
        PropertyListenerRegistration registration = 0;
        if (hardware->addPropertyListener(
                kAudioObjectSystemObject, {selector}, m_controlQueue,
                [weak] {
                    if (auto self = weak.lock())
                        self->serviceChanged();
                },
                registration) == kAudioHardwareNoError)
            m_serviceListeners.push_back(registration);
    }
}

void RecordingEngine::stopListeningToService()
{
    const auto hardware = this->hardware();
    const uint32_t selectors[] = {kAudioHardwarePropertyServiceRunning,
                                  kAudioHardwarePropertyDevices};
    for (size_t i = 0; i < m_serviceListeners.size(); ++i)
        hardware->removePropertyListener(kAudioObjectSystemObject, {selectors[i]}, m_controlQueue,
                                         m_serviceListeners[i]);
    m_serviceListeners.clear();
}

void RecordingEngine::serviceChanged()
{
    if (!m_running)
        return;
    uint32_t connection = 0;
    uint32_t size = sizeof(connection);
    if (hardware()->getPropertyData(kAudioObjectSystemObject,
                                    {kAudioHardwarePropertyServiceRunning}, 0, nullptr, size,
                                    &connection) != kAudioHardwareNoError)
        return;
    if (connection == m_serviceConnection) {
        // A microphone unplugged (perhaps plugged back already) is started again once it is
        // there; the time it was away is silence in the file, reported as lost.
        for (ActiveSource &active : m_activeSources)
            if (const auto *mic = std::get_if<std::shared_ptr<MicrophoneCapture>>(&active.capture);
                mic && (*mic)->lostItsDevice()) {
                (*mic)->stop();
                m_microphonesAway.insert(active.source.id);
            }
        restartMicrophones();
        return;
    }
    // Gone, or back on another connection (perhaps without the absence being seen): the
    // microphones' streams went with the old one.
    const double at = secondsRecorded();
    if (m_serviceConnection != 0) {
        m_lostAudio->serviceLeft(at);
        for (ActiveSource &active : m_activeSources) {
            if (const auto *mic =
                    std::get_if<std::shared_ptr<MicrophoneCapture>>(&active.capture)) {
                (*mic)->stop();
                m_microphonesAway.insert(active.source.id);
            }
        }
    }
    m_serviceConnection = connection;
    if (connection != 0) {
        m_lostAudio->serviceReturned(at);
        restartMicrophones();
    }
}

void RecordingEngine::restartMicrophones()
{
    if (m_serviceConnection == 0)
        return;
    for (ActiveSource &active : m_activeSources) {
        const auto *mic = std::get_if<std::shared_ptr<MicrophoneCapture>>(&active.capture);
        if (!mic || !m_microphonesAway.contains(active.source.id))
            continue;
        try {
            (*mic)->start();
            m_microphonesAway.erase(active.source.id);
        } catch (...) {
            // Not back (yet): tried again when the devices change; if it never is, the saved
            // recording names it as stopped.
        }
    }
}

double RecordingEngine::secondsRecorded() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_startedAt).count();
}

void RecordingEngine::stopOnQueue(std::function<void()> completion)
{
    m_running = false;
    stopListeningToService();
    if (m_configChangeObserver) {
        m_engine->removeConfigurationChangeObserver(*m_configChangeObserver);
        m_configChangeObserver.reset();
    }
    stopCaptures();

    // Everything captured before the stop is played into the mix: as long as the longest
    // backlog takes to play, and a margin, but never longer.
    double backlogSeconds = 0;
    for (const ActiveSource &active : m_activeSources) {
        const auto format = captureFormat(active.capture);
        if (format && format->sampleRate() > 0)
            backlogSeconds = std::max(backlogSeconds,
                                      double(active.player->queuedFrames()) / format->sampleRate());
    }
    const auto deadline = std::chrono::steady_clock::now() + kDrainTimeout +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(backlogSeconds));
    // The file ends with the last of it, not with the moments the engine takes to stop.
    m_recordMixer->endTapOnceDrained();
    while (!m_recordMixer->tapEnded() && m_engine->isRunning() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kDrainPollInterval);

    m_recordMixer->finishTap(0);
    if (!m_recordMixer->tapBegan() && m_fileWriter)
        writeSilence(*m_fileWriter, m_recordMixer->leadingSilence(), reporter());
    for (ActiveSource &active : m_activeSources) {
        active.scheduler->stopAndResetPending();
        active.player->stop();
    }
    m_engine->stop();
    noteStoppedSources();

    if (auto writer = std::exchange(m_fileWriter, nullptr))
        writer->close(std::move(completion));
    else
        completion();
}

QList<RecordingSource> RecordingEngine::silentSources() const
{
    QList<RecordingSource> sources;
    for (const ActiveSource &active : m_activeSources)
        if (!active.audioReceived->received())
            sources.append(active.source);
    return sources;
}

void RecordingEngine::noteStoppedSources()
{
    // Positions are in mix frames: the mix lags its sources by a few buffers, far less than this.
    constexpr uint64_t kStoppedAfterFrames = uint64_t(kCanonicalSampleRate);
    const uint64_t end = m_mixedBufferCount->load() * kMixTapFrames;
    for (const ActiveSource &active : m_activeSources) {
        const auto last = active.audioReceived->lastMixFrame();
        if (last && (active.audioReceived->failed() || *last + kStoppedAfterFrames < end))
            m_stoppedSources.append({active.source, std::chrono::milliseconds(int64_t(
                                                        *last * 1000 / kMixFramesPerSecond))});
    }
}

QList<std::pair<RecordingSource, std::chrono::milliseconds>> RecordingEngine::sourcesThatStopped()
{
    QList<std::pair<RecordingSource, std::chrono::milliseconds>> sources;
    if (m_controlQueue->isCurrent())
        return m_stoppedSources;
    m_controlQueue->sync([&] { sources = m_stoppedSources; });
    return sources;
}

QList<RecordingSource> RecordingEngine::sourcesWithoutAudio()
{
    if (m_controlQueue->isCurrent())
        return silentSources();
    QList<RecordingSource> sources;
    m_controlQueue->sync([&] { sources = silentSources(); });
    return sources;
}

void RecordingEngine::setVolume(float volume, const QString &sourceID)
{
    std::weak_ptr<RecordingEngine> weak = weak_from_this();
    m_controlQueue->async([weak, volume, sourceID] {
        auto self = weak.lock();
        if (!self)
            return;
        for (ActiveSource &active : self->m_activeSources) {
            if (active.source.id == sourceID) {
                SourceStrip::applyVolume(volume, *active.player, *active.gainUnit);
                return;
            }
        }
    });
}

std::vector<RecordingEngine::ActiveSource> RecordingEngine::activeSources() const
{
    std::vector<ActiveSource> sources;
    m_controlQueue->sync([&] { sources = m_activeSources; });
    return sources;
}

std::shared_ptr<QueuedFileWriter> RecordingEngine::fileWriter() const
{
    std::shared_ptr<QueuedFileWriter> writer;
    m_controlQueue->sync([&] { writer = m_fileWriter; });
    return writer;
}

} // namespace corvella
