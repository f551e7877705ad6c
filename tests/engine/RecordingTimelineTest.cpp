#include "audio/ManualOutputDriver.h"
#include "engine/LostAudioLog.h"
#include "engine/RecordingEngine.h"
#include "engine/SourceTimeline.h"
#include "platform/simulated/SimulatedAudioHardware.h"
#include "platform/simulated/SimulatedWorkspace.h"
#include "support/TestUtil.h"

#include "AudioAnalysis.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

using namespace corvella;
using namespace std::chrono_literals;
using test::waitFor;

namespace {

constexpr int32_t kOwnPid = 1000;
constexpr int32_t kRadioPid = 400;
constexpr uint32_t kCycleFrames = 480;
constexpr uint32_t kClickSpacing = 12000; // a click every quarter of a second
constexpr uint64_t kCyclesPerSecond = 48000 / kCycleFrames;
constexpr float kSteadyLevel = 0.125f;

// A simulated application that clicks at fixed places of its device's timeline on the left,
// and holds a steady level on the right, where any frame it lost or the mix dropped shows.
struct ClickPlayer {
    uint64_t frame = 0;

    void playCycle(SimulatedAudioHardware &hardware, AudioObjectID device)
    {
        const uint64_t start = frame;
        hardware.deliverCycle(device, kCycleFrames, [&](uint32_t f, uint32_t channel) {
            if (channel == 1)
                return kSteadyLevel;
            return (start + f) % kClickSpacing == 0 ? 0.5f : 0.0f;
        });
        frame += kCycleFrames;
    }
    // The device loses these frames: they never arrive, and its timeline says so.
    void lose(SimulatedAudioHardware &hardware, AudioObjectID device, uint32_t frames)
    {
        hardware.skipFrames(device, frames);
        frame += frames;
    }
    // The application is away (it quit and comes back): nothing of it plays meanwhile.
    void beAway(SimulatedAudioHardware &hardware, AudioObjectID device, uint32_t frames)
    {
        hardware.skipFrames(device, frames, true);
        frame += frames;
    }
};

// Counts its starts, so a test knows when the engine has brought it back after a change.
class RestartingOutput : public ManualOutputDriver {
public:
    std::optional<AudioError> start(const AudioFormat &format, RenderCallback render,
                                    ChangeCallback configurationChanged) override
    {
        auto error =
            ManualOutputDriver::start(format, std::move(render), std::move(configurationChanged));
        if (!error)
            starts.fetch_add(1);
        return error;
    }
    std::atomic<int> starts{0};
};

// Polls without the event loop's 5 ms waits, for conditions met within microseconds.
bool busyWaitUntil(const std::function<bool()> &condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

std::vector<size_t> clicks(const std::vector<float> &samples)
{
    std::vector<size_t> at;
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > 0.25f)
            at.push_back(i);
    return at;
}

class RecordingTimelineTest : public ::testing::Test {
protected:
    std::shared_ptr<SimulatedAudioHardware> hardware = std::make_shared<SimulatedAudioHardware>();
    std::shared_ptr<SimulatedWorkspace> workspace = std::make_shared<SimulatedWorkspace>(kOwnPid);
    std::shared_ptr<RestartingOutput> output = std::make_shared<RestartingOutput>();
    QTemporaryDir folder;
    RecordingSource radio =
        RecordingSource::app(kRadioPid, QString("org.example.Radio"), "Radio", true);
    std::shared_ptr<RecordingEngine> engine;
    AudioObjectID device = 0;
    ClickPlayer player;
    uint64_t rendered = 0;

    void SetUp() override
    {
        const auto speakers = hardware->addDevice({"speakers-uid", "Speakers", 0, 2, 48000});
        hardware->setDefaultOutputDevice(speakers);
        hardware->addProcess(kOwnPid, true);
        hardware->addProcess(kRadioPid, true);
        workspace->addApplication(
            {kOwnPid, QString("app.corvella.CorvellaRecord"), QString("CorvellaRecord"), true});
        workspace->addApplication(
            {kRadioPid, QString("org.example.Radio"), QString("Radio"), true});
        RecordingEngine::Configuration configuration;
        configuration.sources = {radio};
        configuration.format = RecordingFormat::wav;
        configuration.fileURL = QUrl::fromLocalFile(folder.filePath("take.wav"));
        engine = RecordingEngine::create(configuration, {output, hardware, workspace});
        waitFor(engine->start());
        device = std::get<std::shared_ptr<ProcessTapCapture>>(engine->activeSources()[0].capture)
                     ->aggregateID();
    }

    // One cycle of the device and one of the output, as a shared clock would run them.
    void cycle(bool deliver = true)
    {
        if (deliver)
            player.playCycle(*hardware, device);
        output->pull(kCycleFrames);
        rendered += kCycleFrames;
    }
    // A second of clicks; `lostFrames` the device lost, then a second the application was away
    // (it quit and came back); a second of clicks again. The file.
    e2e::DecodedAudio recordAroundAnAbsence(uint32_t lostFrames)
    {
        for (uint64_t i = 0; i < kCyclesPerSecond; ++i) {
            cycle();
            settle();
        }
        if (lostFrames > 0)
            player.lose(*hardware, device, lostFrames);
        player.beAway(*hardware, device, 48000);
        for (uint64_t i = 0; i < (48000 + lostFrames) / kCycleFrames; ++i)
            cycle(false);
        for (uint64_t i = 0; i < kCyclesPerSecond; ++i) {
            cycle();
            settle();
        }
        return stop();
    }
    // Waits until the worker has handed on every complete mix buffer rendered so far.
    void settle()
    {
        const uint64_t lead = engine->framesBeforeTheFile();
        const uint64_t due =
            rendered > lead ? (rendered - lead) / RecordingEngine::kMixTapFrames : 0;
        ASSERT_TRUE(test::spinUntil([&] { return engine->mixedBufferCount() >= due; }, 20s));
    }
    e2e::DecodedAudio stop()
    {
        settle();
        auto audio = e2e::decodeAudioFile(waitFor(engine->stop()).toLocalFile());
        EXPECT_TRUE(audio.has_value());
        return audio.value_or(e2e::DecodedAudio{});
    }
    // Every click of the file lies on the grid of the first one: nothing was closed up.
    static void expectClicksOnTheirGrid(const std::vector<size_t> &found)
    {
        ASSERT_FALSE(found.empty());
        for (size_t at : found)
            EXPECT_EQ((at - found.front()) % kClickSpacing, 0u) << "a click at " << at;
    }
};

} // namespace

TEST_F(RecordingTimelineTest, AStalledWorkerLeavesTheFileItsLengthAndTheAudioAfterItsTime)
{
    for (uint64_t i = 0; i < kCyclesPerSecond; ++i) {
        cycle();
        settle();
    }
    // The worker that hands the mix on stops for 1.5 s while the graph goes on.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    engine->postToAudioWorker([released] { released.wait(); });
    for (uint64_t i = 0; i < kCyclesPerSecond * 3 / 2; ++i)
        cycle();
    release->set_value();
    for (uint64_t i = 0; i < kCyclesPerSecond; ++i) {
        cycle();
        settle();
    }
    const auto audio = stop();

    EXPECT_EQ(audio.frameCount(), rendered - engine->framesBeforeTheFile())
        << "as long as the recording ran from the first audio";
    const auto found = clicks(audio.channels.at(0));
    expectClicksOnTheirGrid(found);
    EXPECT_GT(found.back() + kClickSpacing, audio.frameCount())
        << "the clicks after the stall are all there";

    const QStringList warnings = engine->lostAudioWarnings();
    ASSERT_EQ(warnings.size(), 1) << warnings.join("; ").toStdString();
    // What the tap's ring could not hold: 1.5 s less the 32768 frames it keeps.
    EXPECT_NEAR(engine->lostAudio()->lostSeconds(QString()), 1.5 - 32768.0 / 48000, 0.1);
    EXPECT_TRUE(warnings[0].contains(" of the recording was lost at 0:01 and is silence"))
        << warnings[0].toStdString();
}

TEST_F(RecordingTimelineTest, FramesTheCaptureLostAreSilenceOfTheirLength)
{
    for (uint64_t i = 0; i < kCyclesPerSecond; ++i) {
        cycle();
        settle();
    }
    // Half a second of the device never arrives; the output goes on meanwhile.
    player.lose(*hardware, device, 24000);
    for (uint64_t i = 0; i < 24000 / kCycleFrames; ++i)
        cycle(false);
    for (uint64_t i = 0; i < kCyclesPerSecond; ++i) {
        cycle();
        settle();
    }
    const auto audio = stop();

    const auto found = clicks(audio.channels.at(0));
    expectClicksOnTheirGrid(found);
    EXPECT_EQ(found.size(), size_t(2.5 * 4) - 2) << "the two clicks of the lost half second";
    EXPECT_EQ(engine->lostAudioWarnings(),
              QStringList{"0.50 s of audio from Radio was lost at 0:01 and is silence in the "
                          "file."});
}

// An application away for a while (quit and started again) is silence of that length too, and
// the audio after keeps its time, but it lost nothing: only what was lost while it was there is
// reported.
TEST_F(RecordingTimelineTest, TheTimeAnApplicationWasAwayIsSilenceOfItsLengthButNotLost)
{
    const auto audio = recordAroundAnAbsence(0);
    const auto found = clicks(audio.channels.at(0));
    expectClicksOnTheirGrid(found);
    EXPECT_EQ(found.size(), size_t(3 * 4) - 4) << "the clicks of the second away";
    EXPECT_TRUE(engine->lostAudioWarnings().isEmpty())
        << engine->lostAudioWarnings().join("; ").toStdString();
}

TEST_F(RecordingTimelineTest, WhatWasLostBeforeAnApplicationWentAwayIsStillReported)
{
    const auto audio = recordAroundAnAbsence(12000);
    const auto found = clicks(audio.channels.at(0));
    expectClicksOnTheirGrid(found);
    EXPECT_EQ(found.size(), size_t(3.25 * 4) - 5) << "the clicks of the lost and the away time";
    EXPECT_EQ(engine->lostAudioWarnings(),
              QStringList{"0.25 s of audio from Radio was lost at 0:01 and is silence in the "
                          "file."});
}

TEST_F(RecordingTimelineTest, AudioThatCameAfterItsTimeIsSkippedSoTheRestKeepsItsTime)
{
    for (uint64_t i = 0; i < kCyclesPerSecond; ++i) {
        cycle();
        settle();
    }
    // The capture is held up for half a second and then hands everything on at once.
    for (uint64_t i = 0; i < 24000 / kCycleFrames; ++i)
        cycle(false);
    for (uint64_t i = 0; i < 24000 / kCycleFrames; ++i)
        player.playCycle(*hardware, device);
    for (uint64_t i = 0; i < kCyclesPerSecond; ++i) {
        cycle();
        settle();
    }
    const auto audio = stop();

    expectClicksOnTheirGrid(clicks(audio.channels.at(0)));
    ASSERT_EQ(engine->lostAudioWarnings().size(), 1);
    // The source's backlog covered the start of the hold-up.
    EXPECT_NEAR(engine->lostAudio()->lostSeconds("Radio"),
                0.5 - RecordingEngine::kSourceBacklogSeconds, 0.015);
}

// The output goes away for 0.1 s twenty times while the source goes on: after each restart the
// source plays as far behind its capture as its start left it (the outage does not stay on as
// delay), and at stop everything it delivered, the last second too, is in the file on its grid.
TEST_F(RecordingTimelineTest, OutputRestartsLeaveTheBacklogAtItsTargetAndTheEndInTheFile)
{
    const std::shared_ptr<PlayerNode> source = engine->activeSources().at(0).player;
    const std::shared_ptr<QueuedFileWriter> writer = engine->fileWriter();
    struct Errors {
        std::mutex lock;
        QStringList messages;
    };
    auto errors = std::make_shared<Errors>();
    engine->setErrorHandler([errors](const QString &message) {
        std::lock_guard guard(errors->lock);
        errors->messages << message;
    });
    const auto deliver = [&] {
        const int64_t before = source->queuedFrames();
        player.playCycle(*hardware, device);
        return busyWaitUntil([&] { return source->queuedFrames() >= before + kCycleFrames; });
    };
    // One cycle of the device, handed on to the player before the output renders its own.
    const auto step = [&] {
        if (!deliver())
            return false;
        output->pull(kCycleFrames);
        rendered += kCycleFrames;
        const uint64_t lead = engine->framesBeforeTheFile();
        const uint64_t due =
            rendered > lead ? (rendered - lead) / RecordingEngine::kMixTapFrames : 0;
        // Nor further ahead of the file's writer than it can queue.
        return busyWaitUntil([&] {
            return engine->mixedBufferCount() + 1 >= due &&
                   writer->pendingBuffers() < writer->maxPendingBuffers() / 2;
        });
    };
    const auto run = [&](double seconds) {
        for (auto i = uint64_t(seconds * kCyclesPerSecond); i > 0; --i)
            if (!step())
                return false;
        return true;
    };
    ASSERT_TRUE(run(2));
    for (int restart = 0; restart < 20; ++restart) {
        const int starts = output->starts.load();
        // The worker that handles the change waits until the outage's audio has arrived.
        std::promise<void> arrived;
        engine->postToAudioWorker([done = arrived.get_future().share()] { done.wait(); });
        output->simulateConfigurationChange();
        bool delivered = true;
        for (uint64_t i = 0; i < kCyclesPerSecond / 10; ++i)
            delivered = delivered && deliver();
        const int64_t queuedAfterOutage = source->queuedFrames();
        arrived.set_value();
        ASSERT_TRUE(delivered);
        ASSERT_TRUE(busyWaitUntil([&] { return output->starts.load() > starts; }));
        // What the restart mixed to catch up went into the file as well: counted, so that each
        // step still waits for the worker and the tap's ring never runs ahead of it.
        rendered += uint64_t(std::max<int64_t>(queuedAfterOutage - source->queuedFrames(), 0));
        ASSERT_TRUE(run(2));
        // Read after a render, on the thread that renders.
        EXPECT_LE(std::abs(source->queuedFrames() - source->startBacklog()), kCycleFrames)
            << "backlog " << source->queuedFrames() << " frames after restart " << restart + 1
            << ", its start left " << source->startBacklog();
    }
    ASSERT_TRUE(run(1));
    const uint64_t delivered = player.frame;

    // The device goes on rendering while the engine stops, as a real one would.
    std::atomic<bool> stopping{true};
    std::thread device([&] {
        while (stopping.load()) {
            output->pull(kCycleFrames);
            std::this_thread::sleep_for(1ms);
        }
    });
    const auto url = waitFor(engine->stop());
    stopping.store(false);
    device.join();
    const auto audio = e2e::decodeAudioFile(url.toLocalFile());
    ASSERT_TRUE(audio.has_value());

    const auto found = clicks(audio->channels.at(0));
    expectClicksOnTheirGrid(found);
    EXPECT_EQ(found.size(), (delivered - 1) / kClickSpacing + 1)
        << "every click delivered, the last second's included";
    // From the source's first frame to its last every frame carries it: no restart began the
    // mix's reading of it afresh.
    const auto &steady = audio->channels.at(1);
    const auto first = e2e::firstFrameAbove(steady, kSteadyLevel / 2);
    ASSERT_TRUE(first.has_value());
    size_t last = steady.size();
    while (last > *first && std::abs(steady[last - 1]) < kSteadyLevel / 2)
        --last;
    std::vector<size_t> off;
    for (size_t i = *first; i < last; ++i)
        if (std::abs(steady[i] - kSteadyLevel) > 1e-3f)
            off.push_back(i);
    EXPECT_TRUE(off.empty()) << off.size() << " frames off the steady level, the first at "
                             << (off.empty() ? 0 : off.front());
    // The file is the source's audio, all of it and nothing more: it begins with the first
    // frame delivered and ends with the last, the wait for the first and the stop left out.
    EXPECT_EQ(*first, 0u);
    EXPECT_EQ(last, steady.size());
    EXPECT_EQ(audio->frameCount(), delivered);
    EXPECT_TRUE(engine->lostAudioWarnings().isEmpty())
        << engine->lostAudioWarnings().join("; ").toStdString();
    std::lock_guard guard(errors->lock);
    EXPECT_TRUE(errors->messages.isEmpty()) << errors->messages.join("; ").toStdString();
}

struct TimelineCase {
    const char *name;
    std::optional<int64_t> sampleTime;
    uint64_t underrun;
    uint64_t pad;
    uint32_t skip;
    uint64_t lost;
    uint64_t tolerated = 0;
    uint64_t absent = 0; // of the jump, frames the source was away for
};

class SourceTimelineTest : public ::testing::TestWithParam<TimelineCase> {};

// After a first buffer of 480 frames at 1000, the next one arrives as the case says.
TEST_P(SourceTimelineTest, PadsWhatNeverCameAndSkipsWhatCameTooLate)
{
    const TimelineCase c = GetParam();
    SourceTimeline timeline;
    const auto first = timeline.next(1000, 480, 0);
    EXPECT_EQ(first.lostFrames, 0u);
    const auto step = timeline.next(c.sampleTime, 480, c.underrun, c.tolerated, c.absent);
    EXPECT_EQ(step.padFrames, c.pad);
    EXPECT_EQ(step.skipFrames, c.skip);
    EXPECT_EQ(step.lostFrames, c.lost);
    if (c.lost > 0)
        EXPECT_EQ(step.lostAt, 480u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceTimelineTest,
    ::testing::Values(TimelineCase{"OnTime", 1480, 0, 0, 0, 0},
                      TimelineCase{"WithoutTimes", std::nullopt, 0, 0, 0, 0},
                      TimelineCase{"AJumpWhileTheBacklogLasts", 2480, 0, 1000, 0, 1000},
                      TimelineCase{"AJumpPartlyPlayedAsSilence", 2480, 300, 700, 0, 1000},
                      TimelineCase{"AJumpAllPlayedAsSilence", 2480, 1000, 0, 0, 1000},
                      TimelineCase{"LateAudio", 1480, 200, 0, 200, 200},
                      TimelineCase{"LateLongerThanTheBuffer", 1480, 900, 0, 480, 480},
                      TimelineCase{"LateWithinTheTolerance", 1480, 200, 0, 0, 0, 200},
                      TimelineCase{"LateBeyondTheTolerance", 1480, 201, 0, 201, 201, 200},
                      TimelineCase{"ATimeThatGoesBackStartsAfresh", 0, 0, 0, 0, 0},
                      // Away is padded like lost, and only what was not away is lost.
                      TimelineCase{"AJumpWhileAway", 2480, 0, 1000, 0, 0, 0, 1000},
                      TimelineCase{"AJumpAwayPlayedAsSilence", 2480, 1000, 0, 0, 0, 0, 1000},
                      TimelineCase{"AJumpAwayForPartOfIt", 2480, 0, 1000, 0, 600, 0, 400},
                      TimelineCase{"AwayLongerThanTheJump", 2480, 0, 1000, 0, 0, 0, 5000},
                      TimelineCase{"LateAudioAfterAnAbsenceIsLost", 2480, 1300, 0, 300, 300, 0,
                                   1000},
                      TimelineCase{"AwayWithoutAJump", 1480, 0, 0, 0, 0, 0, 1000}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SourceTimeline, SilenceNotYetMadeUpForCarriesOnToTheNextBuffers)
{
    SourceTimeline timeline;
    timeline.next(0, 480, 0);
    EXPECT_EQ(timeline.next(480, 480, 900).skipFrames, 480u);
    EXPECT_EQ(timeline.next(960, 480, 0).skipFrames, 420u);
    EXPECT_EQ(timeline.next(1440, 480, 0).skipFrames, 0u);
}

TEST(LostAudioLog, SaysOnceForEachSourceHowMuchWasLostAndWhereFirst)
{
    LostAudioLog log;
    log.add("Radio", 3723.5, 0.25);
    log.add("Radio", 3723.75, 0.25); // the same place, handed on in two pieces
    log.add(QString(), 61, 12.5);
    log.add("Radio", 4000, 0.5);
    EXPECT_EQ(log.warnings(),
              (QStringList{"1.00 s of audio from Radio was lost in 2 places, the first at "
                           "1:02:03, and is silence in the file.",
                           "12.5 s of the recording was lost at 1:01 and is silence in the "
                           "file."}));
}

TEST(LostAudioLog, WhatSourcesLoseWhileTheAudioServiceIsAwayIsToldAsOneAbsence)
{
    LostAudioLog log;
    log.add("Microphone", 1, 0.25);
    log.serviceLeft(10);
    // Each source's hole begins where its audio stopped, a moment before the loss was seen.
    log.add("System audio", 9.8, 3.5);
    log.add("Microphone", 9.9, 2.5);
    log.serviceReturned(12);
    log.add("Microphone", 15, 0.25); // afterwards: a loss of its own
    log.serviceLeft(70);
    EXPECT_EQ(log.warnings(),
              (QStringList{"3.50 s of audio was missing at 0:10 while the audio service "
                           "restarted, and is silence in the file.",
                           "Audio was missing from 1:10 to the end: the audio service stopped and "
                           "did not come back. The gap is silence in the file.",
                           "0.50 s of audio from Microphone was lost in 2 places, the first at "
                           "0:01, and is silence in the file."}));
}
