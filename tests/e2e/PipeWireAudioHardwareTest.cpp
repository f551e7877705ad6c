/*
 * Runs the PipeWire audio backend against a private session of real daemons and checks its device
 * lists, process objects, taps, listeners and recovery from failures. A test starts tone players
 * with playApp, turns a player's pid into a process object with processObjectFor, and passes that
 * to startTap, which builds tap, aggregate device and IO proc. The IO callback appends samples to
 * a Collected under its lock, while the test thread polls copies of them through record or take.
 * Applications are told apart by the frequency of their tone, so the verdicts rest on measured
 * amplitudes. stopTap undoes startTap and comes before the checks for leftovers.
 */
#include "AudioAnalysis.h"
#include "AudioSessionTest.h"
#include "Eventually.h"
#include "PrivateAudioSession.h"

#include "capture/AudioInputDeviceEnumerator.h"
#include "capture/PropertyReaders.h"
#include "platform/pipewire/PipeWireAudioHardware.h"
#include "platform/pipewire/PipeWireOutputDriver.h"
#include "support/SerialQueue.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <mutex>

using namespace corvella;
using namespace corvella::e2e;

namespace {

// The two players get different frequencies so that a recording of both can be measured for each
// one separately.
constexpr double kToneA = 440;
constexpr double kToneB = 660;
// The amplitude of each tone file. Two tones together reach at most 0.6, so their mix stays below
// full scale and each can still be measured at 0.3.
constexpr double kLevel = 0.3;

// What a tap delivered, channel by channel.
struct Collected {
    // Guards the vectors below, which the IO callback grows while the test thread reads them.
    std::mutex lock;
    std::vector<float> left;
    std::vector<float> right;
    // The restart test adds up the holes between the end of one cycle and the start of the next
    // from these pairs.
    std::vector<std::pair<int64_t, uint32_t>> cycleTimes; // (sampleTime, frames) per cycle
    std::atomic<int> cycles{0};

    // Copies both channels and empties nothing. A size read earlier therefore stays a valid index
    // into a later copy, which is how the tests cut off the audio from before a change.
    std::pair<std::vector<float>, std::vector<float>> take()
    {
        std::lock_guard guard(lock);
        return {left, right};
    }
};

// Holds what stopTap needs to undo startTap. The IO callback keeps its own reference to the
// collected samples, so this struct can be returned by value while audio is already arriving.
struct RunningTap {
    AudioObjectID tap = 0;
    AudioObjectID aggregate = 0;
    IOProcID proc = 0;
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("test.tap-io");
    std::shared_ptr<Collected> collected = std::make_shared<Collected>();
};

// Adds the steps that the tests share to the session fixture: finding a process object, running a
// tap, recording from it and playing a tone.
class PipeWireAudioHardwareTest : public AudioSessionTest {
protected:
    // These tests hold no engine: the backend itself goes before the checks.
    void releaseTestObjects() override
    {
        if (m_hardware)
            m_hardware->shutdown();
    }

    // Polls until the backend knows the pid, because a player that has just started may not be
    // listed yet. Returns 0 when it never turns up in time, so callers assert a non-zero result
    // before using it.
    AudioObjectID processObjectFor(qint64 pid)
    {
        AudioObjectID found = 0;
        eventually([&] {
            try {
                found = processObjectID(*m_hardware, int32_t(pid));
            } catch (const CoreAudioError &) {
                // A failed lookup counts as "not yet" and lets the polling go on instead of ending
                // the test.
                found = 0;
            }
            return found != 0;
        });
        return found;
    }

    // Creates the tap, then the aggregate device that refers to it, then the IO proc on that
    // device, and starts it last; each step needs the ID or uuid from the one before. The checks
    // are EXPECT because gtest's ASSERT cannot be used in a function that returns a value.
    RunningTap startTap(TapDescription description)
    {
        RunningTap run;
        description.name = "CorvellaRecord Tap";
        description.isPrivate = true;
        EXPECT_EQ(m_hardware->createProcessTap(description, run.tap), 0);
        AggregateDeviceDescription aggregate;
        aggregate.name = "CorvellaRecord Capture";
        // A new uuid for each call keeps a second aggregate in the same test from sharing a uid
        // with the first.
        aggregate.uid = "CorvellaRecord-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The aggregate finds its tap by uuid, written in upper case without braces, so this must
        // be the same description that was given to createProcessTap.
        aggregate.taps = {{description.uuid.toString(QUuid::WithoutBraces).toUpper(), true}};
        EXPECT_EQ(m_hardware->createAggregateDevice(aggregate, run.aggregate), 0);
        // The callback captures this shared pointer and not the local struct, which is gone once
        // the function returns.
        auto collected = run.collected;
        EXPECT_EQ(m_hardware->createIOProc(
                      run.aggregate, run.queue,
                      [collected](const AudioTimeStamp &, const AudioBufferList &input,
                                  const AudioTimeStamp &inputTime, AudioBufferList &,
                                  const AudioTimeStamp &) {
                          // ASSERT works here because the callback returns nothing. A failure
                          // leaves only this one cycle, before anything is read from a buffer of
                          // the wrong shape.
                          ASSERT_EQ(input.count, 1u);
                          ASSERT_EQ(input.buffers[0].channels, 2u);
                          const auto *samples = static_cast<const float *>(input.buffers[0].data);
                          // One frame is two floats, 8 bytes, so a buffer of 8192 bytes holds 1024
                          // frames.
                          const uint32_t frames = input.buffers[0].byteSize / (2 * sizeof(float));
                          std::lock_guard guard(collected->lock);
                          // Time and samples are stored under one hold of the lock, so a reader
                          // never sees a cycle's time without its audio.
                          collected->cycleTimes.emplace_back(int64_t(inputTime.sampleTime), frames);
                          // Splits the interleaved samples: frame 3 has its left value at index 6
                          // and its right value at index 7.
                          for (uint32_t f = 0; f < frames; ++f) {
                              collected->left.push_back(samples[2 * f]);
                              collected->right.push_back(samples[2 * f + 1]);
                          }
                          ++collected->cycles;
                      },
                      run.proc),
                  0);
        EXPECT_EQ(m_hardware->deviceStart(run.aggregate, run.proc), 0);
        return run;
    }

    // Takes everything down in the reverse order of startTap: the device stops before its IO proc
    // goes, and the aggregate goes before the tap it refers to.
    void stopTap(RunningTap &run)
    {
        EXPECT_EQ(m_hardware->deviceStop(run.aggregate, run.proc), 0);
        EXPECT_EQ(m_hardware->destroyIOProc(run.aggregate, run.proc), 0);
        EXPECT_EQ(m_hardware->destroyAggregateDevice(run.aggregate), 0);
        EXPECT_EQ(m_hardware->destroyProcessTap(run.tap), 0);
    }

    // Collects `seconds` of audio after the first delivered sound.
    std::pair<std::vector<float>, std::vector<float>> record(RunningTap &run, double seconds)
    {
        // At a rate of 48000, 2.0 seconds make 96000 frames.
        const size_t frames = size_t(seconds * PrivateAudioSession::kRate);
        EXPECT_TRUE(eventually([&] {
            // The callback adds samples during the wait, so each poll takes the lock. It is
            // released between polls, or no new audio could be stored.
            std::lock_guard guard(run.collected->lock);
            auto first = firstFrameAbove(run.collected->left, 0.01f);
            // Counts from the first audible frame and not from the start of the tap: with sound
            // from frame 5000 and 96000 frames wanted, the wait ends at 101000 frames.
            return first && run.collected->left.size() >= *first + frames;
        })) << "the tap delivered "
            << run.collected->take().first.size() << " frames";
        auto [left, right] = run.collected->take();
        // The left channel sets the cut for both, which keeps them aligned. Without any sound
        // nothing is cut, and the caller's amplitude check then fails on the silence. The result
        // can be longer than was asked for.
        const size_t start = firstFrameAbove(left, 0.01f).value_or(0);
        left.erase(left.begin(), left.begin() + std::ptrdiff_t(std::min(start, left.size())));
        right.erase(right.begin(), right.begin() + std::ptrdiff_t(std::min(start, right.size())));
        return {left, right};
    }

    // A player of the test's own, to stop or let go of when it likes.
    std::unique_ptr<TestProcess> playApp(const QString &name, double frequency)
    {
        // The tone lasts 60 seconds, which limits how long a test can go on measuring it.
        auto player = m_session.play(
            {.applicationName = name, .file = m_session.toneFile(frequency, kLevel, 2, 60)});
        EXPECT_TRUE(player->started());
        return player;
    }
};

double amplitudeOf(const std::vector<float> &samples, double frequency)
{
    return toneAmplitude(samples, PrivateAudioSession::kRate, frequency);
}

} // namespace

// The exact count of one input holds because the session is private: the machine's own devices
// must not show up, and neither may the speakers.
TEST_F(PipeWireAudioHardwareTest, ListsTheSessionsDevicesWithTheirNamesStreamsAndDefaultOutput)
{
    const auto devices = AudioInputDeviceEnumerator::inputDevices(*m_hardware);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].uid, PrivateAudioSession::kMicrophoneName);
    EXPECT_EQ(devices[0].name, "Test Microphone");

    const AudioObjectID output = defaultOutputDeviceID(*m_hardware);
    ASSERT_NE(output, 0u);
    EXPECT_EQ(readStringProperty(*m_hardware, kAudioDevicePropertyDeviceUID,
                                 kAudioObjectPropertyScopeGlobal, output),
              PrivateAudioSession::kSpeakersName);
    // Speakers have no streams in the input scope, which is what marks them as output only.
    EXPECT_TRUE(readArrayProperty(*m_hardware, kAudioDevicePropertyStreams,
                                  kAudioObjectPropertyScopeInput, output)
                    .empty());
    // The fallback of 0.0 makes a failed read miss the expected rate.
    EXPECT_EQ(readScalarProperty<double>(*m_hardware, kAudioDevicePropertyNominalSampleRate,
                                         kAudioObjectPropertyScopeGlobal, output, 0.0),
              48000.0);
}

TEST_F(PipeWireAudioHardwareTest, GivesEachPlayingProcessAnObjectAndTellsTheListenerWhenItGoes)
{
    auto queue = std::make_shared<SerialQueue>("test.listener");
    std::atomic<int> changes{0};
    PropertyListenerRegistration registration = 0;
    // Registered before the player starts, so that its arrival is counted too. The callback refers
    // to a local counter and has to be removed before the test returns.
    ASSERT_EQ(m_hardware->addPropertyListener(
                  kAudioObjectSystemObject, {kAudioHardwarePropertyProcessObjectList}, queue,
                  [&] { ++changes; }, registration),
              0);

    auto player = playApp("Tone A", kToneA);
    const AudioObjectID object = processObjectFor(player->pid());
    ASSERT_NE(object, 0u);
    EXPECT_GE(changes.load(), 1);
    // The fallback of -1 can match no real pid, so a failed read cannot pass.
    EXPECT_EQ(readScalarProperty<int32_t>(*m_hardware, kAudioProcessPropertyPID,
                                          kAudioObjectPropertyScopeGlobal, object, -1),
              player->pid());
    // A process object can exist before its stream runs, so the running flag is polled and not
    // read once.
    EXPECT_TRUE(eventually([&] {
        return readScalarProperty<uint32_t>(*m_hardware, kAudioProcessPropertyIsRunningOutput,
                                            kAudioObjectPropertyScopeGlobal, object, 0) == 1;
    }));

    // Read before the stop, so that the changes caused by the player's arrival do not count as
    // news of its departure.
    const int before = changes.load();
    player->stop();
    EXPECT_TRUE(eventually([&] {
        const auto list =
            readArrayProperty(*m_hardware, kAudioHardwarePropertyProcessObjectList,
                              kAudioObjectPropertyScopeGlobal, kAudioObjectSystemObject);
        // Looks for the object's own ID, so other processes in the list do not matter.
        return std::find(list.begin(), list.end(), object) == list.end();
    }));
    EXPECT_TRUE(eventually([&] { return changes.load() > before; }));
    // The same queue and registration as when it was added are passed back, while the counter used
    // by the callback still exists.
    EXPECT_EQ(m_hardware->removePropertyListener(kAudioObjectSystemObject,
                                                 {kAudioHardwarePropertyProcessObjectList}, queue,
                                                 registration),
              0);
}

TEST_F(PipeWireAudioHardwareTest, TapsOneApplicationAndLeavesTheOtherOut)
{
    auto a = playApp("Tone A", kToneA);
    // Tone B needs no process object here: it plays only so that its absence from the tap means
    // something.
    auto b = playApp("Tone B", kToneB);
    const AudioObjectID objectA = processObjectFor(a->pid());
    ASSERT_NE(objectA, 0u);

    auto run = startTap(TapDescription::stereoMixdown({objectA}));
    const auto [left, right] = record(run, 2.0);
    stopTap(run);

    // The wanted tone must arrive at full level and the other must be at least 60 dB down, a
    // thousandth of its level or an amplitude of about 0.0003.
    for (const auto *channel : {&left, &right}) {
        EXPECT_NEAR(amplitudeOf(*channel, kToneA), kLevel, 0.03);
        EXPECT_LT(decibels(amplitudeOf(*channel, kToneB) / kLevel), -60.0);
    }
    // Runs after stopTap, since a running tap would still have its own nodes in the session.
    expectNothingLeftBehind();
}

TEST_F(PipeWireAudioHardwareTest, TapsAllSystemAudioExceptTheExcludedProcesses)
{
    auto a = playApp("Tone A", kToneA);
    auto b = playApp("Tone B", kToneB);
    const AudioObjectID objectB = processObjectFor(b->pid());
    ASSERT_NE(objectB, 0u);

    // The first tap excludes nothing and shows that both tones can be heard. Only then does the
    // missing Tone B in the second tap prove that the exclusion works.
    auto everything = startTap(TapDescription::stereoGlobalTapExcluding({}));
    const auto [both, unused1] = record(everything, 2.0);
    stopTap(everything);
    EXPECT_NEAR(amplitudeOf(both, kToneA), kLevel, 0.03);
    EXPECT_NEAR(amplitudeOf(both, kToneB), kLevel, 0.03);

    auto allButB = startTap(TapDescription::stereoGlobalTapExcluding({objectB}));
    const auto [onlyA, unused2] = record(allButB, 2.0);
    stopTap(allButB);
    EXPECT_NEAR(amplitudeOf(onlyA, kToneA), kLevel, 0.03);
    EXPECT_LT(decibels(amplitudeOf(onlyA, kToneB) / kLevel), -60.0);
}

// Swaps the tapped process on a running tap. The tap's ID, the aggregate and the IO proc stay the
// same, and so does the store of samples, so the audio from before and after has to be told apart
// by position.
TEST_F(PipeWireAudioHardwareTest, RebindsATapToOtherProcessesWithoutRecreatingIt)
{
    auto a = playApp("Tone A", kToneA);
    auto b = playApp("Tone B", kToneB);
    const AudioObjectID objectA = processObjectFor(a->pid());
    const AudioObjectID objectB = processObjectFor(b->pid());
    ASSERT_NE(objectA, 0u);
    ASSERT_NE(objectB, 0u);

    TapDescription description = TapDescription::stereoMixdown({objectA});
    auto run = startTap(description);
    // Waits for a second of sound, which shows that the tap was delivering the first process
    // before it is pointed at the second. The samples themselves are not used.
    record(run, 1.0);
    description.processes = {objectB};
    ASSERT_EQ(m_hardware->setPropertyData(run.tap, {kAudioTapPropertyDescription}, description), 0);
    // Let the new links settle, then look at what arrives from here on.
    QThread::msleep(1000);
    // Everything before this index may hold Tone A or the moment of the switch and is left out of
    // the measurement.
    const size_t from = run.collected->take().first.size();
    // 96000 frames are two seconds at 48 kHz.
    ASSERT_TRUE(eventually([&] { return run.collected->take().first.size() > from + 96000; }));
    auto [left, right] = run.collected->take();
    stopTap(run);
    const std::vector<float> after(left.begin() + long(from), left.end());
    EXPECT_NEAR(amplitudeOf(after, kToneB), kLevel, 0.03);
    EXPECT_LT(decibels(amplitudeOf(after, kToneA) / kLevel), -60.0);
}

TEST_F(PipeWireAudioHardwareTest, KeepsAMutedTappedStreamFromTheSpeakersAndPutsItBackAfterwards)
{
    auto a = playApp("Tone A", kToneA);
    const AudioObjectID objectA = processObjectFor(a->pid());
    ASSERT_NE(objectA, 0u);

    TapDescription description = TapDescription::stereoMixdown({objectA});
    description.muteBehavior = TapDescription::MuteBehavior::mutedWhenTapped;
    auto run = startTap(description);
    // Muting applies to the speakers only: the tap must still get the tone at its full level.
    const auto [captured, unused] = record(run, 1.0);
    EXPECT_NEAR(amplitudeOf(captured, kToneA), kLevel, 0.03);

    // While tapped, the speakers carry nothing of it.
    QThread::msleep(500);
    const QString whileTapped = m_session.workDir() + "/tapped.wav";
    auto recorder = m_session.recordSpeakers(whileTapped);
    QThread::msleep(1500);
    // The recorder has to end before the file is decoded, so that the file is complete.
    recorder->stop();
    const auto tappedRecording = decodeAudioFile(whileTapped);
    ASSERT_TRUE(tappedRecording);
    // A peak catches any sound that leaks through, not just the tone's own frequency. The limit of
    // 0.001 lies about 50 dB below the tone's 0.3.
    EXPECT_LT(peak(tappedRecording->channels[0], 4800), 0.001);

    // Stopping the tap is what must give the stream back to the speakers; the player itself goes
    // on throughout.
    stopTap(run);
    expectNothingLeftBehind();

    // Afterwards it is heard again.
    QThread::msleep(500);
    const QString afterwards = m_session.workDir() + "/after.wav";
    // The same recording method now has to find the tone, which also shows that the silence before
    // was not a recorder that heard nothing.
    recorder = m_session.recordSpeakers(afterwards);
    QThread::msleep(1500);
    recorder->stop();
    const auto afterRecording = decodeAudioFile(afterwards);
    ASSERT_TRUE(afterRecording);
    // Measures from frame 4800 on, a tenth of a second in at 48 kHz, so the start of the recording
    // does not affect the result.
    EXPECT_NEAR(
        toneAmplitude(afterRecording->channels[0], afterRecording->sampleRate, kToneA, 4800),
        kLevel, 0.03);
}

TEST_F(PipeWireAudioHardwareTest, KeepsDeliveringWhenTheDefaultSinkChanges)
{
    auto a = playApp("Tone A", kToneA);
    auto run = startTap(TapDescription::stereoGlobalTapExcluding({}));
    // Shows that the tap delivers on the first sink, so that what follows tests the change and not
    // the start.
    record(run, 1.0);
    // The returned process owns the sink. It must stay in scope to the end of the test, or the
    // sink would vanish with it.
    auto headphones = m_session.addSink("corvella-test-headphones", "Test Headphones");
    ASSERT_TRUE(m_session.setDefaultSink("corvella-test-headphones"));
    QThread::msleep(1000);
    // Counted a second after the change, so only audio from the new default sink's time is
    // measured.
    const size_t from = run.collected->take().first.size();
    ASSERT_TRUE(eventually([&] { return run.collected->take().first.size() > from + 96000; }));
    auto [left, right] = run.collected->take();
    stopTap(run);
    const std::vector<float> after(left.begin() + long(from), left.end());
    EXPECT_NEAR(amplitudeOf(after, kToneA), kLevel, 0.03);
}

TEST_F(PipeWireAudioHardwareTest, KeepsDeliveringEachTimeTheOutputStreamIsStartedAgain)
{
    // The engine stops and starts its output stream on every configuration change, at once. That
    // must leave the graph as it was: the application it records keeps playing, to the tap and
    // to the speakers.
    auto a = playApp("Tone A", kToneA);
    auto run = startTap(TapDescription::stereoGlobalTapExcluding({}));
    const auto format = AudioFormat::standard(48000, 2);
    PipeWireOutputDriver output(m_hardware);
    // The output stream plays zeros, so it adds nothing to the global tap and the tone's level
    // stays comparable.
    const auto silence = [](float *const *out, uint32_t frames, std::optional<int64_t>) {
        for (uint32_t c = 0; c < 2; ++c)
            std::fill(out[c], out[c] + frames, 0.0f);
    };
    // A result that tests false means success: start returns an error when it fails.
    ASSERT_FALSE(output.start(*format, silence, [] {}));
    ASSERT_TRUE(m_session.waitForRunningNode("node.name", "corvella-output"));
    record(run, 0.5);
    for (int restart = 1; restart <= 20; ++restart) {
        // There is no pause between stop and start, which is the case under test: the graph gets
        // no time to settle without the stream.
        output.stop();
        ASSERT_FALSE(output.start(*format, silence, [] {}));
        ASSERT_TRUE(m_session.waitForRunningNode("node.name", "corvella-output"));
        QThread::msleep(300);
        const size_t from = run.collected->take().first.size();
        // Waits for half a second of new audio, 24000 frames at 48 kHz. A tap that stopped
        // delivering fails here with the number of the restart.
        ASSERT_TRUE(eventually([&] { return run.collected->take().first.size() > from + 24000; }))
            << "no cycles after restart " << restart;
        const auto left = run.collected->take().first;
        const std::vector<float> after(left.begin() + long(from), left.end());
        // ASSERT ends the loop at the first bad restart, so the message names the one that broke
        // the tap.
        ASSERT_NEAR(amplitudeOf(after, kToneA), kLevel, 0.03) << "after restart " << restart;
    }
    const QString path = m_session.workDir() + "/speakers.wav";
    // Recorded while the output stream still runs, because the application has to reach the
    // speakers next to it.
    auto recorder = m_session.recordSpeakers(path);
    QThread::msleep(1200);
    recorder->stop();
    output.stop();
    stopTap(run);
    const auto speakers = decodeAudioFile(path);
    ASSERT_TRUE(speakers);
    EXPECT_NEAR(toneAmplitude(speakers->channels[0], speakers->sampleRate, kToneA, 4800), kLevel,
                0.03);
}

TEST_F(PipeWireAudioHardwareTest, FollowsTheAudioServiceThroughARestartAndCountsTheGapInTheTapsTime)
{
    auto queue = std::make_shared<SerialQueue>("test.listener");
    std::atomic<int> deviceChanges{0};
    PropertyListenerRegistration registration = 0;
    ASSERT_EQ(m_hardware->addPropertyListener(
                  kAudioObjectSystemObject, {kAudioHardwarePropertyDevices}, queue,
                  [&] { ++deviceChanges; }, registration),
              0);
    auto before = playApp("Tone A", kToneA);
    ASSERT_NE(processObjectFor(before->pid()), 0u);
    // A global tap is needed here: the first player is let go during the outage, and this tap can
    // pick up one that does not exist yet.
    auto run = startTap(TapDescription::stereoGlobalTapExcluding({}));
    record(run, 0.5);

    // The service dies: the lists empty at once and the listener hears of it.
    const int changesBefore = deviceChanges.load();
    // Started before the kill and read twice: before the restart for the shortest possible outage,
    // and after sound is back for the longest.
    QElapsedTimer outage;
    outage.start();
    m_session.killDaemons();
    // The lists must become empty as well as the connection go down, so that no stale device or
    // process is offered.
    EXPECT_TRUE(eventually([&] {
        return !m_hardware->isConnected() &&
               AudioInputDeviceEnumerator::inputDevices(*m_hardware).empty() &&
               readArrayProperty(*m_hardware, kAudioHardwarePropertyProcessObjectList,
                                 kAudioObjectPropertyScopeGlobal, kAudioObjectSystemObject)
                   .empty();
    }));
    EXPECT_TRUE(eventually([&] { return deviceChanges.load() > changesBefore; }));
    before.reset();
    // Samples from this index on were delivered after the service died.
    const size_t framesBefore = run.collected->take().first.size();
    // An outage of a known least length.
    QThread::msleep(1000);
    // Read before the restart begins, so the real hole in the audio cannot be shorter than this.
    const qint64 leastOutageMs = outage.elapsed();
    QString error;
    ASSERT_TRUE(m_session.restartDaemons(&error)) << error.toStdString();

    // It comes back by itself: lists, default output, and the running tap with new audio.
    EXPECT_TRUE(eventually([&] {
        return m_hardware->isConnected() &&
               AudioInputDeviceEnumerator::inputDevices(*m_hardware).size() == 1 &&
               defaultOutputDeviceID(*m_hardware) != 0;
    }));
    // Another frequency than before the outage, so that finding it proves the audio is new.
    auto after = playApp("Tone B", kToneB);
    std::vector<float> resumed;
    EXPECT_TRUE(eventually([&] {
        // Each poll rebuilds the list from the whole store, so the last one leaves behind exactly
        // the samples that met the condition. The wait ends with a second of audio after the first
        // sound.
        auto [left, right] = run.collected->take();
        resumed.assign(left.begin() + std::ptrdiff_t(std::min(framesBefore, left.size())),
                       left.end());
        const auto first = firstFrameAbove(resumed, 0.01f);
        return first && resumed.size() >= *first + PrivateAudioSession::kRate;
    }));
    // Read after the new sound has arrived, which makes it an upper limit for the hole.
    const qint64 mostOutageMs = outage.elapsed();
    resumed.erase(resumed.begin(),
                  resumed.begin() + std::ptrdiff_t(firstFrameAbove(resumed, 0.01f).value_or(0)));
    EXPECT_NEAR(amplitudeOf(resumed, kToneB), kLevel, 0.03);

    // The tap's time moved on over the hole by the outage's length.
    int64_t jumped = 0;
    {
        std::lock_guard guard(run.collected->lock);
        const auto &times = run.collected->cycleTimes;
        // Adds the distance from each cycle's end to the next one's start. A cycle at 1000 with
        // 1024 frames ends at 2024: a next cycle at 2024 adds 0, one at 50024 adds 48000, a second
        // at 48 kHz.
        for (size_t i = 1; i < times.size(); ++i)
            jumped += times[i].first - (times[i - 1].first + times[i - 1].second);
    }
    // Milliseconds become frames: an outage of at least 1000 ms must move the tap's time on by at
    // least 48000 frames at 48 kHz.
    EXPECT_GE(jumped, leastOutageMs * PrivateAudioSession::kRate / 1000);
    EXPECT_LE(jumped, mostOutageMs * PrivateAudioSession::kRate / 1000);
    stopTap(run);

    // A new tap works as before.
    const AudioObjectID objectB = processObjectFor(after->pid());
    ASSERT_NE(objectB, 0u);
    auto second = startTap(TapDescription::stereoMixdown({objectB}));
    const auto [left, right] = record(second, 1.0);
    EXPECT_NEAR(amplitudeOf(left, kToneB), kLevel, 0.03);
    stopTap(second);
    EXPECT_EQ(m_hardware->removePropertyListener(
                  kAudioObjectSystemObject, {kAudioHardwarePropertyDevices}, queue, registration),
              0);
}

TEST_F(PipeWireAudioHardwareTest, PutsBackWhatATapMovedWhenItsOwnStreamFails)
{
    auto a = playApp("Tone A", kToneA);
    const AudioObjectID objectA = processObjectFor(a->pid());
    ASSERT_NE(objectA, 0u);
    TapDescription description = TapDescription::stereoMixdown({objectA});
    description.muteBehavior = TapDescription::MuteBehavior::mutedWhenTapped;
    auto run = startTap(description);
    record(run, 0.5);
    // The stream has to be in the private sink before the failure, or the later check that it left
    // would pass without anything being put back.
    ASSERT_TRUE(eventually([&] { return routedToOurSink(); }));

    // The daemon takes our capture node away: the stream fails under the tap.
    const QString tapNode = nodeIDNamed("corvella-tap-");
    ASSERT_FALSE(tapNode.isEmpty());
    auto alive = [&] {
        // The fallback of 7 is neither alive nor dead, so a failed read cannot pass for either
        // answer.
        return readScalarProperty<uint32_t>(*m_hardware, kAudioDevicePropertyDeviceIsAlive,
                                            kAudioObjectPropertyScopeGlobal, run.aggregate, 7);
    };
    EXPECT_EQ(alive(), 1u);
    std::atomic<int> lifeChanges{0};
    PropertyListenerRegistration registration = 0;
    ASSERT_EQ(m_hardware->addPropertyListener(
                  run.aggregate, {kAudioDevicePropertyDeviceIsAlive}, run.queue,
                  [&] { ++lifeChanges; }, registration),
              0);
    // Destroys the node from outside with pw-cli, so the backend learns of it only through
    // PipeWire and not through a call of its own.
    m_session.runTool("pw-cli", {"destroy", tapNode});

    EXPECT_TRUE(eventually([&] { return !routedToOurSink(); }))
        << "the stream stayed in our private sink";
    // Whoever records from the tap hears that it ended.
    EXPECT_TRUE(eventually([&] { return lifeChanges.load() == 1; }));
    // The aggregate still exists and answers after its stream has failed; it reports itself as not
    // alive.
    EXPECT_EQ(alive(), 0u);
    EXPECT_EQ(m_hardware->removePropertyListener(run.aggregate, {kAudioDevicePropertyDeviceIsAlive},
                                                 run.queue, registration),
              0);
    const QString path = m_session.workDir() + "/after-failure.wav";
    // Recorded before stopTap, so the sound must have come back through the failure handling
    // alone.
    auto recorder = m_session.recordSpeakers(path);
    QThread::msleep(1500);
    recorder->stop();
    const auto heard = decodeAudioFile(path);
    ASSERT_TRUE(heard);
    EXPECT_NEAR(toneAmplitude(heard->channels[0], heard->sampleRate, kToneA, 4800), kLevel, 0.03);
    // Taking down a tap whose stream has failed must still succeed at each step.
    stopTap(run);
}

TEST_F(PipeWireAudioHardwareTest, LeavesTheSessionManagersStoredStreamStateAsItWasAfterTenMutedTaps)
{
    auto a = playApp("Tone A", kToneA);
    const AudioObjectID objectA = processObjectFor(a->pid());
    ASSERT_NE(objectA, 0u);
    auto mutedTap = [&] {
        TapDescription description = TapDescription::stereoMixdown({objectA});
        description.muteBehavior = TapDescription::MuteBehavior::mutedWhenTapped;
        auto run = startTap(description);
        record(run, 0.3);
        stopTap(run);
    };
    const QString stateFile = m_session.stateHome() + "/wireplumber/restore-stream";
    // A file that cannot be opened reads as empty, so a state that was never written compares
    // equal to another one that was never written.
    auto stored = [&] {
        QFile file(stateFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // WirePlumber writes its state a second after the last change.
    auto settled = [&] {
        // Returns once three reads in a row, a second apart, match the one before. Without a
        // change that takes 3 seconds; a change at the second read sets the count back to 0 and
        // makes it 5.
        QByteArray last = stored();
        for (int quiet = 0; quiet < 3;) {
            QThread::msleep(1000);
            const QByteArray now = stored();
            quiet = now == last ? quiet + 1 : 0;
            last = now;
        }
        return last;
    };
    // The first one may store our own streams under their one stable role.
    mutedTap();
    // The baseline is taken after one muted tap, so only what further taps add can make a
    // difference.
    const QByteArray before = settled();
    // Ten more taps make a leftover entry per tap show up as a clear difference.
    for (int i = 0; i < 10; ++i)
        mutedTap();
    const QByteArray after = settled();
    EXPECT_EQ(after.toStdString(), before.toStdString());
}

TEST_F(PipeWireAudioHardwareTest, ClearsAtStartTheRouteToOurSinkThatAKilledInstanceLeft)
{
    auto a = playApp("Tone A", kToneA);
    // The tap is held by a separate program, because SIGKILL gives a process no chance to clean up
    // and would end the test itself.
    auto holder = m_session.startProcess(CORVELLA_TAP_HOLDER, {QString::number(a->pid())});
    ASSERT_TRUE(holder->started());
    ASSERT_TRUE(eventually([&] { return routedToOurSink(); }))
        << holder->readAllOutput().toStdString();
    ::kill(pid_t(holder->pid()), SIGKILL);
    ASSERT_TRUE(holder->waitForExit(std::chrono::seconds(10)));
    // Without a route left behind, the next start would have nothing to clear and the check below
    // would prove nothing.
    ASSERT_TRUE(routedToOurSink()) << "the killed instance's route should outlive it";

    // The next start cleans it up, and the application is heard again.
    auto relaunched = std::make_shared<PipeWireAudioHardware>();
    ASSERT_TRUE(relaunched->isConnected());
    EXPECT_TRUE(eventually([&] { return !routedToOurSink(); }));
    const QString path = m_session.workDir() + "/after-relaunch.wav";
    auto recorder = m_session.recordSpeakers(path);
    QThread::msleep(1500);
    recorder->stop();
    const auto heard = decodeAudioFile(path);
    ASSERT_TRUE(heard);
    EXPECT_NEAR(toneAmplitude(heard->channels[0], heard->sampleRate, kToneA, 4800), kLevel, 0.03);
    // The fixture shuts down only its own backend, so this one is shut down here.
    relaunched->shutdown();
}
