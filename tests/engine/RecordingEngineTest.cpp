/*
 * Runs a recording engine against simulated hardware, a simulated workspace and an output driver
 * that renders only when a test pulls it, so time moves by hand. In most tests a tone is fed into
 * a tap, the graph is pulled, and the file that the stop returns is decoded and measured by tone
 * level, peak or length. Delivery must go along with rendering, and the mix reaches the writer on
 * another thread, so tests wait for a buffer count before they stop. The other tests make a tap,
 * file, folder, output or disk fail and check the reported text and what is left behind.
 */
#include "engine/RecordingEngine.h"
#include "audio/AudioDrivers.h"
#include "audio/AudioError.h"
#include "audio/ManualOutputDriver.h"
#include "engine/RecordingEngineError.h"
#include "engine/RecordingFormat.h"
#include "platform/simulated/SimulatedAudioHardware.h"
#include "platform/simulated/SimulatedWorkspace.h"
#include "support/SerialQueue.h"
#include "support/TestUtil.h"

#include "AudioAnalysis.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <csignal>
#include <future>
#include <mutex>
#include <numbers>
#include <sys/resource.h>

using namespace corvella;
using namespace std::chrono_literals;
using test::waitFor;

namespace {

constexpr int32_t kOwnPid = 1000;
constexpr int32_t kRadioPid = 400;
constexpr int32_t kSynthPid = 500;
// 480 frames are 10 ms at 48 kHz. They do not divide the 4096 frames of a mix buffer evenly, which
// is why cycle counts worked out below add one after the division.
constexpr uint32_t kCycleFrames = 480;
// Both tones fit a whole number of periods into the 38400 frames measured by default: 440 Hz gives
// 352 and 1000 Hz gives 800. One tone therefore does not leak into the level measured for the
// other.
constexpr double kRadioTone = 440;
constexpr double kSynthTone = 1000;
// Low enough that the mix stays below full scale at the volumes tested: the loudest pair, 1.5 and
// 1.0, sums to at most 0.5. A clipped mix would spoil the decibel checks.
constexpr float kToneAmplitude = 0.2f;

// Collects what the engine reports through its error handler, from whichever thread.
struct ErrorLog {
    // Guards messages, since the handler may run on an engine thread while the test reads.
    std::mutex lock;
    QStringList messages;
    void add(const QString &message)
    {
        std::lock_guard guard(lock);
        messages.append(message);
    }
    // Returns a copy made under the lock, so a caller can compare or join the list while further
    // errors arrive.
    QStringList all()
    {
        std::lock_guard guard(lock);
        return messages;
    }
};

// One simulated application playing a sine into its tap, cycle after cycle.
struct TonePlayer {
    // Declared first because the tests write TonePlayer{kRadioTone}, which fills the frequency and
    // leaves the frame count at 0.
    double frequency = 0;
    uint64_t frame = 0;

    // The phase comes from the running frame count, not from the start of the cycle, so the sine
    // goes on without a jump: the second cycle starts at frame 480. A jump would add other
    // frequencies and lower the measured level.
    void playCycle(SimulatedAudioHardware &hardware, AudioObjectID device)
    {
        const uint64_t start = frame;
        hardware.deliverCycle(device, kCycleFrames, [&](uint32_t f, uint32_t) {
            return kToneAmplitude *
                   float(std::sin(2 * std::numbers::pi * frequency * double(start + f) / 48000));
        });
        frame += kCycleFrames;
    }
};

// googletest builds a new fixture for every test, so the devices, the folder, the error log and
// the pulled frame count start afresh. The engine belongs to the test body and is gone before the
// members its error handler writes to.
class RecordingEngineTest : public ::testing::Test {
protected:
    // Shared with the engine, so a test can inject failures, deliver audio and inspect the taps
    // while the engine uses the same object.
    std::shared_ptr<SimulatedAudioHardware> hardware = std::make_shared<SimulatedAudioHardware>();
    std::shared_ptr<SimulatedWorkspace> workspace = std::make_shared<SimulatedWorkspace>(kOwnPid);
    std::shared_ptr<ManualOutputDriver> output = std::make_shared<ManualOutputDriver>();
    // Deletes itself with the fixture, including folders and files that the engine created inside
    // it.
    QTemporaryDir folder;
    ErrorLog errors;

    RecordingSource radio =
        RecordingSource::app(kRadioPid, QString("org.example.Radio"), "Radio", true);
    RecordingSource synth =
        RecordingSource::app(kSynthPid, QString("org.example.Synth"), "Synth", true);
    // Its identifier matches no device added in SetUp, so starting this source fails while the
    // others can go on.
    RecordingSource missingMic = RecordingSource::microphone("no-such-mic", "Desk Microphone");

    // An application has to be known in two places under the same process ID: to the hardware as
    // an audio process and to the workspace as a running application.
    void SetUp() override
    {
        const auto speakers = hardware->addDevice({"speakers-uid", "Speakers", 0, 2, 48000});
        hardware->setDefaultOutputDevice(speakers);
        hardware->addProcess(kOwnPid, true);
        hardware->addProcess(kRadioPid, true);
        hardware->addProcess(kSynthPid, true);
        workspace->addApplication(
            {kOwnPid, QString("app.corvella.CorvellaRecord"), QString("CorvellaRecord"), true});
        workspace->addApplication(
            {kRadioPid, QString("org.example.Radio"), QString("Radio"), true});
        workspace->addApplication(
            {kSynthPid, QString("org.example.Synth"), QString("Synth"), true});
    }

    // The Recordings folder does not exist yet when a test begins. Starting an engine on the
    // default path thus also depends on the engine creating it.
    QUrl fileURL(const QString &name = "Recordings/take.wav") const
    {
        return QUrl::fromLocalFile(folder.filePath(name));
    }

    // Volumes are keyed by source ID; a source left out of the map keeps the engine's default. An
    // empty url stands for the default file.
    std::shared_ptr<RecordingEngine> makeEngine(QList<RecordingSource> sources,
                                                QHash<QString, float> volumes = {},
                                                bool passthrough = false,
                                                RecordingFormat format = RecordingFormat::wav,
                                                const QUrl &url = {})
    {
        RecordingEngine::Configuration configuration;
        configuration.sources = std::move(sources);
        configuration.volumes = std::move(volumes);
        configuration.passthroughEnabled = passthrough;
        configuration.format = format;
        configuration.fileURL = url.isEmpty() ? fileURL() : url;
        auto engine = RecordingEngine::create(configuration, {output, hardware, workspace});
        // Installed before the caller can start the engine, so that errors raised during the start
        // are logged too. The handler captures the fixture, which has to outlive the engine.
        engine->setErrorHandler([this](const QString &message) { errors.add(message); });
        return engine;
    }

    // Finds the tap's aggregate device, into which the simulated audio must be delivered. The
    // source must be an application: std::get throws for another kind of capture. A source that is
    // not active gives 0, which is no valid device.
    static AudioObjectID deviceOf(const RecordingEngine &engine, const QString &sourceID)
    {
        for (const auto &active : engine.activeSources())
            if (active.source.id == sourceID)
                return std::get<std::shared_ptr<ProcessTapCapture>>(active.capture)->aggregateID();
        return 0;
    }

    // A source without capture times begins once its backlog is queued: the file begins
    // with it, these cycles after the graph did.
    static constexpr int kLeadCycles = 5;

    // Every source plays one cycle, then the graph renders it: the players never run dry.
    void playAndRender(RecordingEngine &engine,
                       const std::vector<std::pair<QString, TonePlayer *>> &players, int cycles)
    {
        // Devices are looked up once, before the first cycle, so that the loop does not query the
        // engine every time. A source whose device changes during the call would not be followed.
        std::vector<std::pair<AudioObjectID, TonePlayer *>> devices;
        devices.reserve(players.size());
        for (auto &[id, player] : players)
            devices.emplace_back(deviceOf(engine, id), player);
        for (int i = 0; i < cycles; ++i) {
            // Delivery comes before the pull: the other order would let the graph render silence
            // where the tone should be. A source missing from the list simply delivers nothing.
            for (auto &[device, player] : devices)
                player->playCycle(*hardware, device);
            pullPaced(engine, kCycleFrames);
        }
    }

    // Renders as a device would, never more than a mix buffer ahead of the tap: a test that
    // pulls as fast as it can would otherwise outrun the tap's ring on a busy machine.
    void pullPaced(const RecordingEngine &engine, uint32_t frames)
    {
        // The rendered block is dropped here; a test that wants to hear the output has to pull and
        // pace itself.
        output->pull(frames);
        m_pulledFrames += frames;
        // Counts the full mix buffers pulled so far and lets the tap lag by one. After 18 pulls of
        // 480 frames, 8640 in all, two buffers of 4096 are due and one must have arrived. The wait
        // gives up after 20 seconds without failing the test.
        const uint64_t due = m_pulledFrames / RecordingEngine::kMixTapFrames;
        test::spinUntil([&] { return engine.mixedBufferCount() + 1 >= due; }, 20s);
    }

    // Counts for a single engine. A test that runs several engines one after another must set it
    // back to 0 in between.
    uint64_t m_pulledFrames = 0;

    // Renders until the mix tap has handed `buffers` buffers to the writer.
    static bool waitForMixedBuffers(const RecordingEngine &engine, uint64_t buffers)
    {
        // Only waits, without pulling: the caller must already have rendered enough frames,
        // otherwise this returns false after 20 seconds. Callers assert the result, because a stop
        // before the mix has arrived would make the checks on the file depend on timing.
        return test::spinUntil([&] { return engine.mixedBufferCount() >= buffers; }, 20s);
    }

    // An unreadable file fails the test but still returns an empty result, so the caller goes on.
    // Code that then asks for channel 0 with at() gets an exception instead of reading out of
    // bounds.
    static e2e::DecodedAudio decode(const QUrl &url)
    {
        auto audio = e2e::decodeAudioFile(url.toLocalFile());
        EXPECT_TRUE(audio.has_value()) << url.toLocalFile().toStdString();
        return audio.value_or(e2e::DecodedAudio{});
    }

    // The level of a tone in the left channel over a stretch well inside the recording,
    // relative to what the application played.
    static double toneGainDecibels(const e2e::DecodedAudio &audio, double frequency,
                                   size_t start = 4800, size_t count = 38400)
    {
        // Dividing by the played amplitude makes 0 dB mean unchanged. A tone found at 0.1 gives
        // 0.1 / 0.2 = 0.5, or about -6.02 dB.
        return e2e::decibels(
            e2e::toneAmplitude(audio.channels.at(0), audio.sampleRate, frequency, start, count) /
            kToneAmplitude);
    }
};

} // namespace

// Pairs the volume set for each application with the gain expected in the file. The name becomes
// the suffix of the test's name, so it must be unique and made of letters and digits.
struct MixCase {
    const char *name;
    float radioVolume;
    double radioDecibels;
    float synthVolume;
    double synthDecibels;
};

class RecordingEngineMixTest : public RecordingEngineTest,
                               public ::testing::WithParamInterface<MixCase> {};

// Plays both tones at once and separates them again by frequency in the decoded file, so one
// recording proves both volumes and shows that neither affects the other.
TEST_P(RecordingEngineMixTest, MixesEverySourceIntoTheFileAtItsOwnVolume)
{
    const MixCase c = GetParam();
    auto engine =
        makeEngine({radio, synth}, {{radio.id, c.radioVolume}, {synth.id, c.synthVolume}});
    waitFor(engine->start());
    EXPECT_TRUE(engine->sourceFailures().empty());

    TonePlayer radioTone{kRadioTone}, synthTone{kSynthTone};
    // 12 mix buffers of 4096 frames: a whole number of them, so that none is left in the tap.
    playAndRender(*engine, {{radio.id, &radioTone}, {synth.id, &synthTone}},
                  4096 * 12 / 480 + 1 + kLeadCycles);
    // 108 cycles were pulled, or 51840 frames. Without the five lead cycles 49440 remain, just
    // above the 49152 that 12 buffers need.
    ASSERT_TRUE(waitForMixedBuffers(*engine, 12));
    const QUrl url = waitFor(engine->stop());
    EXPECT_EQ(url, fileURL());

    const e2e::DecodedAudio audio = decode(url);
    ASSERT_EQ(audio.sampleRate, 48000);
    ASSERT_EQ(audio.channelCount, 2);
    EXPECT_GE(audio.frameCount(), 12u * 4096u);
    EXPECT_NEAR(toneGainDecibels(audio, kRadioTone), c.radioDecibels, 0.1);
    EXPECT_NEAR(toneGainDecibels(audio, kSynthTone), c.synthDecibels, 0.1);
    EXPECT_TRUE(errors.all().isEmpty()) << errors.all().join("; ").toStdString();

    // Each source's level is measured before its volume: the tone as the application played it.
    // The poll has not run, so the store still holds the peaks of the whole recording.
    const auto peaks = engine->levels()->takePeaks();
    EXPECT_NEAR(peaks.value(radio.id), kToneAmplitude, 0.01);
    EXPECT_NEAR(peaks.value(synth.id), kToneAmplitude, 0.01);
    // The master entry is measured on the mix, so it depends on the volumes; a loose lower bound
    // therefore serves every case.
    EXPECT_GT(peaks.value("master"), 0.1f);
}

INSTANTIATE_TEST_SUITE_P(Volumes, RecordingEngineMixTest,
                         ::testing::Values(MixCase{"HalfAndBoosted", 0.5f, -6.02, 1.25f, 1.94},
                                           MixCase{"BoostCappedAndUnity", 2.0f, 3.52, 1.0f, 0.0},
                                           MixCase{"QuarterAndMostBoost", 0.25f, -12.04, 1.5f,
                                                   3.52}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RecordingEngineTest, ListsTheSourcesThatSentNoAudio)
{
    auto engine = makeEngine({radio, synth});
    waitFor(engine->start());
    TonePlayer radioTone{kRadioTone};
    // One single buffer is enough to count as audio.
    playAndRender(*engine, {{radio.id, &radioTone}}, 1);
    // Asked once during the recording and once after the stop: the answer must survive the
    // teardown of the captures.
    EXPECT_EQ(engine->sourcesWithoutAudio(), QList<RecordingSource>{synth});
    waitFor(engine->stop());
    EXPECT_EQ(engine->sourcesWithoutAudio(), QList<RecordingSource>{synth});

    // From the control queue itself the answer comes directly instead of waiting on the queue.
    QList<RecordingSource> fromQueue;
    engine->controlQueue()->sync([&] { fromQueue = engine->sourcesWithoutAudio(); });
    EXPECT_EQ(fromQueue, QList<RecordingSource>{synth});
}

TEST_F(RecordingEngineTest, RecordsTheApplicationWhenTheMicrophoneFails)
{
    auto engine = makeEngine({radio, missingMic});
    waitFor(engine->start());
    // The failure map is keyed by source ID, and its text starts with the source's display name,
    // ready to be shown as it is.
    const std::map<QString, QString> expected{
        {missingMic.id,
         "Desk Microphone: Audio system error 560227702 during input device not found"}};
    EXPECT_EQ(engine->sourceFailures(), expected);
    ASSERT_EQ(engine->activeSources().size(), 1u);

    TonePlayer radioTone{kRadioTone};
    playAndRender(*engine, {{radio.id, &radioTone}}, 4096 * 10 / 480 + 1 + kLeadCycles);
    ASSERT_TRUE(waitForMixedBuffers(*engine, 10));
    const e2e::DecodedAudio audio = decode(waitFor(engine->stop()));
    EXPECT_NEAR(toneGainDecibels(audio, kRadioTone), 0.0, 0.1);
    // A microphone that failed to start is reported as a failure only, not a second time as a
    // source without audio.
    EXPECT_TRUE(engine->sourcesWithoutAudio().isEmpty());
}

TEST_F(RecordingEngineTest, FailsWithEveryFailureLineAndNoFileWhenNoSourceStarts)
{
    // With the tap refused for the application and no device for the microphone, both sources fail
    // in different ways, and both reasons must appear in the error.
    hardware->injectFailure(SimulatedAudioHardware::Operation::createProcessTap, -4242);
    auto engine = makeEngine({radio, missingMic});
    try {
        waitFor(engine->start());
        FAIL() << "start succeeded";
    } catch (const RecordingEngineError &error) {
        EXPECT_EQ(error.kind(), RecordingEngineError::Kind::noSourcesStarted);
        const auto failures = engine->sourceFailures();
        ASSERT_EQ(failures.size(), 2u);
        EXPECT_TRUE(failures.at(radio.id).startsWith("Radio: "));
        // The lines follow the order of the failure map, which is sorted by source ID, not the
        // order in which the sources were configured.
        EXPECT_EQ(error.localizedDescription(), "No audio source could be started.\n" +
                                                    failures.begin()->second + "\n" +
                                                    std::next(failures.begin())->second);
    }
    // A failed start must leave nothing for the user to clean up: no file, no tap and no running
    // output.
    EXPECT_FALSE(QFile::exists(fileURL().toLocalFile()));
    EXPECT_TRUE(hardware->taps().empty());
    EXPECT_FALSE(output->isStarted());
}

TEST_F(RecordingEngineTest, AnEmptySourceListFailsTheStartAsNoSourceStarted)
{
    // No source fails here because there is none, so the start has to notice that nothing is
    // active rather than count failures.
    auto engine = makeEngine({});
    try {
        waitFor(engine->start());
        FAIL() << "start succeeded";
    } catch (const RecordingEngineError &error) {
        EXPECT_EQ(error.kind(), RecordingEngineError::Kind::noSourcesStarted);
        EXPECT_FALSE(error.localizedDescription().isEmpty());
    }
    EXPECT_FALSE(QFile::exists(fileURL().toLocalFile()));
    EXPECT_FALSE(output->isStarted());
}

TEST_F(RecordingEngineTest, AnEngineThatCannotStartLeavesNoFileAndNoCaptureBehind)
{
    // Makes the output refuse its next start although the source itself is fine, so whatever was
    // already set up has to be undone. The driver's error must reach the caller with its own code
    // and text.
    output->failNextStart(AudioError(-10851, "The output device is gone."));
    auto engine = makeEngine({radio});
    try {
        waitFor(engine->start());
        FAIL() << "start succeeded";
    } catch (const AudioError &error) {
        EXPECT_EQ(error.code(), -10851);
        EXPECT_EQ(error.localizedDescription(), "The output device is gone.");
    }
    EXPECT_FALSE(QFile::exists(fileURL().toLocalFile()));
    EXPECT_TRUE(hardware->taps().empty());
    EXPECT_TRUE(hardware->aggregateDevices().empty());
    EXPECT_EQ(hardware->ioProcCount(), 0);
    // The writer is released as well; one kept alive could still hold the file open.
    EXPECT_FALSE(engine->fileWriter());
}

TEST_F(RecordingEngineTest, AnEngineThatCannotStartLeavesNoM4aFileEither)
{
    output->failNextStart(AudioError(-10851, "The output device is gone."));
    const QUrl url = fileURL("Recordings/take.m4a");
    auto engine = makeEngine({radio}, {}, false, RecordingFormat::m4a, url);
    EXPECT_THROW(waitFor(engine->start()), AudioError);
    // Looking at once could pass before a late write lands, so the test gives background work 300
    // ms to show itself.
    test::spinFor(300ms);
    EXPECT_FALSE(QFile::exists(url.toLocalFile()));
}

TEST_F(RecordingEngineTest, AFolderThatCannotBeCreatedFailsTheStartAndStopsTheCaptures)
{
    // A plain file takes the name of the folder, so creating the folder fails whatever the user's
    // rights are.
    QFile blocker(folder.filePath("Recordings"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    auto engine = makeEngine({radio});
    try {
        waitFor(engine->start());
        FAIL() << "start succeeded";
    } catch (const RecordingEngineError &error) {
        EXPECT_EQ(error.kind(), RecordingEngineError::Kind::fileCreationFailed);
        EXPECT_TRUE(
            error.localizedDescription().startsWith("Could not create the recording file. "))
            << error.localizedDescription().toStdString();
        // The text must be longer than its fixed beginning, which shows that a reason follows
        // without tying the test to the system's wording.
        EXPECT_GT(error.localizedDescription().size(),
                  QString("Could not create the recording file. ").size());
    }
    EXPECT_TRUE(hardware->taps().empty());
    EXPECT_EQ(hardware->ioProcCount(), 0);
}

TEST_F(RecordingEngineTest, AFileThatCannotBeOpenedFailsTheStartAndStopsTheCaptures)
{
    // A directory already bears the name of the file, so the parent folder exists and it is the
    // opening for writing that fails.
    ASSERT_TRUE(QDir().mkpath(fileURL().toLocalFile())); // a folder where the file should be
    auto engine = makeEngine({radio});
    try {
        waitFor(engine->start());
        FAIL() << "start succeeded";
    } catch (const RecordingEngineError &error) {
        EXPECT_EQ(error.kind(), RecordingEngineError::Kind::fileCreationFailed);
        EXPECT_GT(error.localizedDescription().size(),
                  QString("Could not create the recording file. ").size());
    }
    EXPECT_TRUE(hardware->taps().empty());
    EXPECT_EQ(hardware->ioProcCount(), 0);
    EXPECT_FALSE(output->isStarted());
}

// Audio the graph never renders cannot hold the stop: the wait for it is bounded.
TEST_F(RecordingEngineTest, StopEndsAndKeepsTheFileWhenScheduledAudioIsNeverRendered)
{
    auto engine = makeEngine({radio});
    waitFor(engine->start());
    TonePlayer radioTone{kRadioTone};
    const AudioObjectID device = deviceOf(*engine, radio.id);
    // Queues 20 cycles, 9600 frames or 0.2 s, and pulls none of them, so the player still holds
    // audio when the stop begins.
    for (int i = 0; i < 20; ++i)
        radioTone.playCycle(*hardware, device);
    EXPECT_EQ(waitFor(engine->stop()), fileURL());
    // How much was recorded is left open; the file only has to be complete enough to be decoded.
    EXPECT_TRUE(decode(fileURL()).sampleRate > 0);
}

TEST_F(RecordingEngineTest, CreatesTheMissingFoldersOfTheFile)
{
    const QUrl url = fileURL("a/b/c/take.aiff");
    auto engine = makeEngine({radio}, {}, false, RecordingFormat::aiff, url);
    waitFor(engine->start());
    EXPECT_EQ(waitFor(engine->stop()), url);
    EXPECT_TRUE(QFile::exists(url.toLocalFile()));
}

TEST_F(RecordingEngineTest, NamesASourceThatStoppedDeliveringAndWhen)
{
    auto engine = makeEngine({radio, synth});
    waitFor(engine->start());
    TonePlayer radioTone{kRadioTone};
    TonePlayer synthTone{kSynthTone};
    playAndRender(*engine, {{radio.id, &radioTone}, {synth.id, &synthTone}}, 200); // 2 s
    playAndRender(*engine, {{radio.id, &radioTone}}, 200);
    // Four seconds make 46 full buffers of 4096 frames; waiting for 45 leaves room for the lead
    // that is not in the file.
    ASSERT_TRUE(waitForMixedBuffers(*engine, 4 * 48000 / RecordingEngine::kMixTapFrames - 1));
    waitFor(engine->stop());
    const auto stopped = engine->sourcesThatStopped();
    ASSERT_EQ(stopped.size(), 1);
    EXPECT_EQ(stopped[0].first.id, synth.id);
    // The time is in milliseconds from the start of the recording. The 200 ms of tolerance cover
    // the lead of about 50 ms and the buffering.
    EXPECT_NEAR(double(stopped[0].second.count()), 2000.0, 200.0);
}

TEST_F(RecordingEngineTest, NamesASourceWhoseCaptureFailedHoweverShortlyBeforeTheStop)
{
    auto engine = makeEngine({radio, synth});
    waitFor(engine->start());
    TonePlayer radioTone{kRadioTone};
    TonePlayer synthTone{kSynthTone};
    playAndRender(*engine, {{radio.id, &radioTone}, {synth.id, &synthTone}}, 200); // 2 s
    // The synth's tap ends under the recording; the radio goes on, and the stop comes too soon
    // after for the synth to count as stopped by its silence alone.
    const AudioObjectID synthDevice = deviceOf(*engine, synth.id);
    hardware->endAggregateDevice(synthDevice);
    for (const auto &active : engine->activeSources())
        if (active.source.id == synth.id)
            std::get<std::shared_ptr<ProcessTapCapture>>(active.capture)->queue()->sync([] {});
    playAndRender(*engine, {{radio.id, &radioTone}}, 20);
    waitFor(engine->stop());
    const auto stopped = engine->sourcesThatStopped();
    ASSERT_EQ(stopped.size(), 1);
    EXPECT_EQ(stopped[0].first.id, synth.id);
    EXPECT_NEAR(double(stopped[0].second.count()), 2000.0, 200.0);
    // The synth did deliver for two seconds, so it counts as stopped and not as a source without
    // audio.
    EXPECT_TRUE(engine->sourcesWithoutAudio().isEmpty());
}

TEST_F(RecordingEngineTest, ARecordingWhoseFolderIsRemovedMidwayIsWrittenBackWhole)
{
    for (RecordingFormat format : {RecordingFormat::wav, RecordingFormat::m4a}) {
        SCOPED_TRACE(rawValue(format).toStdString());
        const QUrl url = fileURL("Gone/take." + rawValue(format));
        auto engine = makeEngine({radio}, {}, false, format, url);
        waitFor(engine->start());
        TonePlayer radioTone{kRadioTone};
        playAndRender(*engine, {{radio.id, &radioTone}}, 100); // 1 s
        // Removes the folder while the file in it is being written. The second stretch of audio is
        // then recorded with no file at that path.
        ASSERT_TRUE(QDir(folder.filePath("Gone")).removeRecursively());
        playAndRender(*engine, {{radio.id, &radioTone}}, 100 + kLeadCycles);
        ASSERT_TRUE(waitForMixedBuffers(*engine, 96000 / RecordingEngine::kMixTapFrames));
        EXPECT_EQ(waitFor(engine->stop()), url);
        EXPECT_TRUE(errors.all().isEmpty()) << errors.all().join("; ").toStdString();
        const auto audio = decode(url);
        EXPECT_GE(audio.frameCount(), 96000u - RecordingEngine::kMixTapFrames);
        // Frames 60000 to 84000 lie after the removal at about one second, so this level proves
        // the later audio, while the length above proves that the earlier part was not lost.
        EXPECT_NEAR(toneGainDecibels(audio, kRadioTone, 60000, 24000), 0.0, 0.5);
        // The next format uses a new engine whose buffer count starts over. With 98400 frames
        // carried along, its first pull would wait for 23 buffers that cannot have come yet, until
        // the 20 seconds ran out.
        m_pulledFrames = 0;
    }
}

TEST_F(RecordingEngineTest, AFileThatCannotBeCompletedFailsTheStopAndSaysWhatWasKept)
{
    const QUrl url = fileURL("Recordings/take.m4a");
    auto engine = makeEngine({radio}, {}, false, RecordingFormat::m4a, url);
    waitFor(engine->start());
    TonePlayer radioTone{kRadioTone};
    playAndRender(*engine, {{radio.id, &radioTone}}, 200 + kLeadCycles);
    ASSERT_TRUE(waitForMixedBuffers(*engine, 96000 / RecordingEngine::kMixTapFrames));
    // The plain file is written beside the fragmented one; something in its place stops that.
    ASSERT_TRUE(QDir().mkpath(url.toLocalFile() + ".remux.m4a"));
    try {
        waitFor(engine->stop());
        // Records the failure without leaving the test, as FAIL would, so the kept file is still
        // checked below.
        ADD_FAILURE() << "stopped as if saved";
    } catch (const AudioError &error) {
        EXPECT_TRUE(error.localizedDescription().startsWith(
            "The recording “take.m4a” could not be completed. The file could not be rewritten"))
            << error.localizedDescription().toStdString();
    }
    const auto audio = decode(url);
    // At least one of the two recorded seconds must be readable: the fragmented file stays usable
    // when the rewrite fails.
    EXPECT_GE(audio.frameCount(), 48000u);
}

TEST_F(RecordingEngineTest, StopReturnsTheFileEvenWhenEveryWriteFailed)
{
    auto engine = makeEngine({radio});
    waitFor(engine->start());

    // A file size limit at the header's size refuses every write of audio, as a full disk would.
    const qint64 headerSize = QFileInfo(fileURL().toLocalFile()).size();
    ASSERT_GT(headerSize, 0);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    // Going past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error instead, and the engine can handle it.
    auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    // Lowers only the soft limit. The hard limit stays, since an unprivileged process could not
    // raise it again.
    rlimit limit{rlim_t(headerSize), previous.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    TonePlayer radioTone{kRadioTone};
    playAndRender(*engine, {{radio.id, &radioTone}}, 4096 * 4 / 480 + 1 + kLeadCycles);
    ASSERT_TRUE(waitForMixedBuffers(*engine, 4));
    const QUrl url = waitFor(engine->stop());

    // The limit and the signal setting hold for the whole process, so later tests would inherit
    // them if they were not put back.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousSignal);

    EXPECT_EQ(url, fileURL());
    const QStringList all = errors.all();
    // Several buffers were refused, yet the user is told once.
    ASSERT_EQ(all.size(), 1) << all.join("; ").toStdString();
    EXPECT_TRUE(all[0].startsWith("Recording failed while writing the file. "))
        << all[0].toStdString();
}

TEST_F(RecordingEngineTest, ReportsACaptureThatRunsAheadOfTheGraphOnce)
{
    auto engine = makeEngine({radio});
    waitFor(engine->start());
    TonePlayer radioTone{kRadioTone};
    const AudioObjectID device = deviceOf(*engine, radio.id);
    // Nothing renders: every buffer stays scheduled.
    for (int i = 0; i < 96; ++i)
        radioTone.playCycle(*hardware, device);
    EXPECT_TRUE(errors.all().isEmpty());
    for (int i = 0; i < 30; ++i)
        radioTone.playCycle(*hardware, device);
    EXPECT_EQ(errors.all(),
              QStringList{"Recording stopped because audio capture could not keep up."});
    EXPECT_EQ(waitFor(engine->stop()), fileURL());
}

TEST_F(RecordingEngineTest, ReportsAWriterThatFallsBehindOnce)
{
    auto engine = makeEngine({radio});
    waitFor(engine->start());
    auto writer = engine->fileWriter();
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->maxPendingBuffers(), 24);
    // A disk that does not answer: the writer's queue is held while the mix goes on.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    writer->queue()->async([released] { released.wait(); });

    // The source delivers as much as each pull takes; the file begins with its first frame, a
    // little after the second pull's start (once its backlog was queued).
    const AudioObjectID device = deviceOf(*engine, radio.id);
    const auto deliver = [&] {
        hardware->deliverCycle(device, 4096, [](uint32_t, uint32_t) { return 0.25f; });
    };
    deliver();
    output->pull(4096);
    for (int i = 1; i <= 30; ++i) {
        deliver();
        output->pull(4096);
        // Lets the tap lag by at most one more buffer, so that no mixed buffer is missed. When the
        // loop ends, 29 buffers are known to have been handed over: 24 fill the writer's queue and
        // the rest are refused.
        ASSERT_TRUE(waitForMixedBuffers(*engine, uint64_t(i - 1)));
    }
    EXPECT_EQ(errors.all(), QStringList{"Recording stopped because writing could not keep up."});

    // Must come before the stop, which needs the writer's queue to run again to bring the pending
    // buffers into the file.
    release->set_value();
    writer.reset();
    // 31 pulls of 4096 frames make 126976. The file starts a little after frame 4096, so slightly
    // less than 122880 remain: 29 full buffers and a shorter last piece.
    const uint64_t handedOn = 31 * 4096 - engine->framesBeforeTheFile();
    const e2e::DecodedAudio audio = decode(waitFor(engine->stop()));
    // What was accepted is in the file, what was not is silence of its length before the last
    // piece, handed on at the stop: everything after keeps its time.
    ASSERT_EQ(audio.frameCount(), handedOn);
    EXPECT_GT(e2e::peak(audio.channels.at(0), 0, 24 * 4096), 0.2);
    // Buffers 24 to 28, 20480 frames, were refused and must be exact silence. Leaving them out
    // would move the last piece forward in time.
    EXPECT_EQ(e2e::peak(audio.channels.at(0), 24 * 4096, 29 * 4096 - 24 * 4096), 0.0);
    EXPECT_GT(e2e::peak(audio.channels.at(0), 29 * 4096), 0.2);
}

struct PassthroughCase {
    const char *name;
    bool enabled;
};

// Runs the same recording with and without passthrough: the file must not differ, only what the
// output plays.
class RecordingEnginePassthroughTest : public RecordingEngineTest,
                                       public ::testing::WithParamInterface<PassthroughCase> {};

TEST_P(RecordingEnginePassthroughTest, PlaysTheMixOnlyWithPassthroughAndMutesTheTappedApps)
{
    const bool enabled = GetParam().enabled;
    auto engine = makeEngine({radio}, {}, enabled);
    waitFor(engine->start());

    ASSERT_EQ(hardware->taps().size(), 1u);
    // With passthrough the application is heard through the mix, so its own sound is muted while
    // tapped; otherwise it would play twice. Without passthrough it has to stay audible by itself.
    EXPECT_EQ(hardware->taps().front().description.muteBehavior,
              enabled ? TapDescription::MuteBehavior::mutedWhenTapped
                      : TapDescription::MuteBehavior::unmuted);

    TonePlayer radioTone{kRadioTone};
    const AudioObjectID device = deviceOf(*engine, radio.id);
    std::vector<float> heard;
    for (int i = 0; i < 4096 * 6 / 480 + 1 + kLeadCycles; ++i) {
        radioTone.playCycle(*hardware, device);
        // Pulls directly instead of through pullPaced because the block is needed. The pacing
        // below is the same, so the tap cannot be outrun here either.
        const auto block = output->pull(kCycleFrames);
        heard.insert(heard.end(), block[0].begin(), block[0].end());
        m_pulledFrames += kCycleFrames;
        test::spinUntil([&] { return engine->mixedBufferCount() + 1 >= m_pulledFrames / 4096; },
                        20s);
    }
    ASSERT_TRUE(waitForMixedBuffers(*engine, 6));
    const e2e::DecodedAudio audio = decode(waitFor(engine->stop()));

    EXPECT_NEAR(toneGainDecibels(audio, kRadioTone, 4800, 19200), 0.0, 0.1)
        << "the file has the mix either way";
    // Starting at frame 4800 skips the lead of up to 2400 frames, and 19200 frames hold 176 whole
    // periods of 440 Hz.
    const double heardAmplitude = e2e::toneAmplitude(heard, 48000, kRadioTone, 4800, 19200);
    if (enabled)
        EXPECT_NEAR(e2e::decibels(heardAmplitude / kToneAmplitude), 0.0, 0.1);
    else
        EXPECT_EQ(e2e::peak(heard), 0.0) << "without passthrough the output is silent";
}

INSTANTIATE_TEST_SUITE_P(Modes, RecordingEnginePassthroughTest,
                         ::testing::Values(PassthroughCase{"Off", false},
                                           PassthroughCase{"On", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RecordingEngineTest, GoesOnRecordingAfterTheOutputChanged)
{
    auto engine = makeEngine({radio});
    waitFor(engine->start());
    TonePlayer radioTone{kRadioTone};
    const AudioObjectID device = deviceOf(*engine, radio.id);

    output->simulateConfigurationChange();
    // The graph stops and the engine starts it again on its own; render only while it runs.
    const bool recorded = test::spinUntil(
        [&] {
            // Cycles delivered while the graph stands still would only pile up in the player, so
            // the tone pauses together with the output.
            if (output->isStarted()) {
                radioTone.playCycle(*hardware, device);
                pullPaced(*engine, kCycleFrames);
            }
            return engine->mixedBufferCount() >= 8;
        },
        20s);
    ASSERT_TRUE(recorded);
    const e2e::DecodedAudio audio = decode(waitFor(engine->stop()));
    ASSERT_GE(audio.frameCount(), 8u * 4096u);
    // Only half the amplitude is asked for, since the restart may leave a gap or a phase jump,
    // which lowers the measured level.
    EXPECT_GT(e2e::toneAmplitude(audio.channels.at(0), 48000, kRadioTone, 4096, 4096 * 7),
              kToneAmplitude * 0.5);
    EXPECT_TRUE(errors.all().isEmpty()) << errors.all().join("; ").toStdString();
}

TEST_F(RecordingEngineTest, ReportsAnOutputChangeAfterWhichTheEngineCannotStart)
{
    auto engine = makeEngine({radio});
    waitFor(engine->start());
    // Set after the first start has succeeded, so the failure hits the restart that follows the
    // output change.
    output->failNextStart(AudioError(-10851, "No output device."));
    output->simulateConfigurationChange();
    // The restart happens in the engine's own time, so the test waits for the message instead of
    // expecting it at once.
    ASSERT_TRUE(test::spinUntil([&] { return !errors.all().isEmpty(); }, 20s));
    EXPECT_EQ(errors.all(),
              QStringList{"Recording stopped because the audio output changed. No output device."});
    EXPECT_EQ(waitFor(engine->stop()), fileURL());
}

TEST_F(RecordingEngineTest, SetsTheVolumeOfTheNamedSourceOnlyWhileRecording)
{
    auto engine = makeEngine({radio, synth});
    waitFor(engine->start());
    engine->setVolume(0.25f, radio.id);
    // An ID that is not being recorded must change nothing; the synth's volume of 1.0 below shows
    // that this call did not reach the wrong source.
    engine->setVolume(1.4f, "app:org.example.NotRecorded");
    const auto sources = engine->activeSources(); // after both changes, on the same queue
    ASSERT_EQ(sources.size(), 2u);
    // The sources come in the order of the configuration. A volume below 1 is carried by the
    // player alone, while the gain unit stays at 0.
    EXPECT_FLOAT_EQ(sources[0].player->volume(), 0.25f);
    EXPECT_FLOAT_EQ(sources[0].gainUnit->globalGain(), 0.0f);
    EXPECT_FLOAT_EQ(sources[1].player->volume(), 1.0f);
    EXPECT_FLOAT_EQ(sources[1].gainUnit->globalGain(), 0.0f);
    EXPECT_EQ(engine->controlQueue()->label(), "app.corvella.CorvellaRecord.engine-control");
    waitFor(engine->stop());
}

TEST(RecordingEngineError, SaysWhyTheFileCouldNotBeCreated)
{
    // The cause travels as an exception pointer, and its description is added after the fixed
    // sentence.
    const auto error = RecordingEngineError::fileCreationFailed(
        std::make_exception_ptr(AudioError(-54, "The disk is locked.")));
    EXPECT_EQ(error.localizedDescription(),
              "Could not create the recording file. The disk is locked.");
}

TEST(RecordingEngineError, ListsTheFailuresInTheOrderOfTheirSourceIDs)
{
    // Given with the microphone first, the list must still come out by ID, app:a before mic:b, so
    // the message does not depend on the order of the failures.
    const auto error = RecordingEngineError::noSourcesStarted(
        {{"mic:b", "Mic B: broken"}, {"app:a", "App A: refused"}});
    EXPECT_EQ(error.localizedDescription(),
              "No audio source could be started.\nApp A: refused\nMic B: broken");
}
