/*
 * Runs ProcessTapCapture against simulated audio hardware and a simulated workspace, so that the
 * taps, aggregate devices, I/O procedures and listeners it creates can be counted at any point.
 * The fixture registers an output device, the program's own process and a Radio application with a
 * helper pid; a test then starts a capture of system audio or of one pid and inspects what the
 * hardware holds. Sound enters through deliverCycle and comes out through the buffer handler,
 * where Received collects it. Process list changes are applied asynchronously, so drain has to
 * come between such a change and the check of its effect. Cleanup is judged from both sides:
 * expectIdle asks the capture, expectNothingLeft asks the hardware.
 */
#include "capture/ProcessTapCapture.h"
#include "capture/CoreAudioError.h"
#include "capture/ProcessTapError.h"
#include "platform/simulated/SimulatedAudioHardware.h"
#include "platform/simulated/SimulatedWorkspace.h"
#include "support/SerialQueue.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <atomic>
#include <mutex>

using namespace corvella;
using Op = SimulatedAudioHardware::Operation;

namespace {

// The simulated workspace is built with this pid as its own, so a system audio tap must leave this
// process out.
constexpr int32_t kOwnPid = 1000;
constexpr int32_t kRadioPid = 400;
// No application is registered under this pid. SetUp ties it to kRadioPid with setResponsible, and
// only that link makes it part of a tap on Radio.
constexpr int32_t kRadioHelperPid = 401;

// Collects what a capture delivers, and on which queue it arrived.
struct Received {
    // Guards buffers, which the handler fills from the capture's queue while the test reads the
    // count from its own thread.
    std::mutex lock;
    std::vector<std::shared_ptr<PcmBuffer>> buffers;
    // Atomic because the handler sets it before taking the lock.
    std::atomic<bool> offQueue{false};

    // The returned handler keeps a plain pointer to this object, so a Received must stay alive
    // until the capture can no longer deliver to it.
    PcmBufferHandler handlerFor(const std::shared_ptr<ProcessTapCapture> &capture)
    {
        // Held weakly so that a handler stored in the capture does not prolong the life of the
        // capture's own queue.
        std::weak_ptr<SerialQueue> queue = capture->queue();
        return [this, queue](std::shared_ptr<PcmBuffer> buffer) {
            auto q = queue.lock();
            // A queue that no longer exists counts as the wrong queue too.
            if (!q || !q->isCurrent())
                offQueue = true;
            std::lock_guard guard(lock);
            buffers.push_back(std::move(buffer));
        };
    }
    size_t count()
    {
        std::lock_guard guard(lock);
        return buffers.size();
    }
};

// Rises by 0.1 per channel and 0.001 per frame, so frame 10 of channel 1 is 0.2 + 0.01 = 0.21.
// Values can repeat across channels (frame 100 of channel 0 and frame 0 of channel 1 are both
// about 0.2), but at a given position a swapped channel or shifted frame changes the value.
float sampleAt(uint32_t frame, uint32_t channel)
{
    return float(channel + 1) * 0.1f + float(frame) * 0.001f;
}

class ProcessTapCaptureTest : public ::testing::Test {
protected:
    std::shared_ptr<SimulatedAudioHardware> hardware = std::make_shared<SimulatedAudioHardware>();
    std::shared_ptr<SimulatedWorkspace> workspace = std::make_shared<SimulatedWorkspace>(kOwnPid);
    AudioObjectID speakers = 0;
    // Kept so that a test can expect this object in the tap's exclusion list, or remove it to see
    // the capture manage without it.
    AudioObjectID ownObject = 0;

    // Also called by hand for each row of the failure table, after hardware and workspace have
    // been replaced. It must therefore build everything from those two members and carry nothing
    // over from an earlier call.
    void SetUp() override
    {
        speakers = hardware->addDevice({"speakers-uid", "Speakers", 0, 2, 48000});
        // The aggregate device is built on the default output: this device's uid comes back as its
        // master and its only subdevice.
        hardware->setDefaultOutputDevice(speakers);
        ownObject = hardware->addProcess(kOwnPid, true);
        workspace->addApplication(
            {kOwnPid, QString("app.corvella.CorvellaRecord"), QString("CorvellaRecord"), true});
        workspace->addApplication(
            {kRadioPid, QString("org.example.Radio"), QString("Radio"), true});
        workspace->setResponsible(kRadioHelperPid, kRadioPid);
    }

    // Hands over the hardware and workspace that the fixture holds at this moment, so a test that
    // replaces them must do so before it creates the capture.
    std::shared_ptr<ProcessTapCapture> capture(TapTarget target, bool mute = false)
    {
        return ProcessTapCapture::create(target, mute, hardware, workspace);
    }

    // Counts across the whole simulated hardware, so it also fails when some other capture in the
    // same test is still running.
    void expectNothingLeft()
    {
        EXPECT_TRUE(hardware->taps().empty());
        EXPECT_TRUE(hardware->aggregateDevices().empty());
        EXPECT_EQ(hardware->ioProcCount(), 0);
        EXPECT_EQ(hardware->listenerCount(), 0);
    }

    // An ID of 0 means that the capture holds no such object. The handler and the formats are left
    // out on purpose, because they survive a stop.
    static void expectIdle(const ProcessTapCapture &c)
    {
        EXPECT_FALSE(c.isStarted());
        EXPECT_EQ(c.tapID(), 0u);
        EXPECT_EQ(c.aggregateID(), 0u);
        EXPECT_FALSE(c.hasIOProc());
        EXPECT_FALSE(c.hasProcessListListener());
        EXPECT_TRUE(c.currentMemberObjects().empty());
    }

    // Lets every listener notification already queued for the capture run.
    // A re-binding runs on the capture's queue, looks its members up on another and is applied
    // back on the first.
    static void drain(const ProcessTapCapture &c)
    {
        // Each empty sync returns only after the work queued ahead of it, so the three calls have
        // to follow the hops in this order. With one left out, a test could read the membership
        // before the change was applied.
        c.queue()->sync([] {});
        c.lookupQueue()->sync([] {});
        c.queue()->sync([] {});
    }
};

} // namespace

// Checks the complete result of one muted start: the tap, the aggregate device around it and the
// running I/O procedure, and then that stop takes all of it down again.
TEST_F(ProcessTapCaptureTest, TapsSystemAudioExceptItselfOnAPrivateAggregateDevice)
{
    auto c = capture(TapTarget::systemAudio(), true);
    c->start();

    ASSERT_EQ(hardware->taps().size(), 1u);
    const auto tap = hardware->taps().front();
    EXPECT_EQ(c->tapID(), tap.id);
    EXPECT_EQ(tap.description.kind, TapDescription::Kind::stereoGlobalTapExcludingProcesses);
    // The program names itself both by process object and by bundle ID. If its own output got into
    // the tap, the recording would feed back on itself.
    EXPECT_EQ(tap.description.processes, std::vector<AudioObjectID>{ownObject});
    EXPECT_EQ(tap.description.bundleIDs, QStringList{"app.corvella.CorvellaRecord"});
    EXPECT_EQ(tap.description.name, "CorvellaRecord Tap");
    EXPECT_TRUE(tap.description.isPrivate);
    // Follows from the true passed to capture above; with the default of false the tap is unmuted.
    EXPECT_EQ(tap.description.muteBehavior, TapDescription::MuteBehavior::mutedWhenTapped);

    ASSERT_EQ(hardware->aggregateDevices().size(), 1u);
    const auto aggregate = hardware->aggregateDevices().front();
    EXPECT_EQ(c->aggregateID(), aggregate.id);
    const QVariantMap dictionary = aggregate.description.toDictionary();
    // QVariantMap keeps its keys sorted, so the expected list is alphabetical, and a missing or
    // additional key fails the comparison.
    EXPECT_EQ(dictionary.keys(), (QStringList{"master", "name", "private", "stacked", "subdevices",
                                              "tapautostart", "taps", "uid"}));
    EXPECT_EQ(dictionary["name"], "CorvellaRecord Capture");
    EXPECT_EQ(dictionary["master"], "speakers-uid");
    EXPECT_EQ(dictionary["private"], true);
    EXPECT_EQ(dictionary["stacked"], false);
    EXPECT_EQ(dictionary["tapautostart"], true);
    EXPECT_EQ(dictionary["subdevices"], (QVariantList{QVariantMap{{"uid", "speakers-uid"}}}));
    // The aggregate device refers to the tap by the UUID in the tap's description. QUuid writes
    // lower case and the dictionary holds upper case, hence the conversion.
    const QString tapUID = tap.description.uuid.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(dictionary["taps"], (QVariantList{QVariantMap{{"drift", true}, {"uid", tapUID}}}));
    const QString uid = dictionary["uid"].toString();
    EXPECT_TRUE(uid.startsWith("CorvellaRecord-"));
    const QString uuidPart = uid.mid(int(strlen("CorvellaRecord-")));
    // QUuid turns malformed text into a null UUID, so this proves that the part after the prefix
    // parses as a UUID.
    EXPECT_FALSE(QUuid(uuidPart).isNull());
    EXPECT_EQ(uuidPart, uuidPart.toUpper());

    EXPECT_EQ(hardware->runningIOProcCount(), 1);
    EXPECT_TRUE(c->isStarted());
    EXPECT_FALSE(c->hasProcessListListener()) << "system audio follows no process list";
    EXPECT_EQ(c->queue()->label(), "app.corvella.CorvellaRecord.tap-io");

    c->stop();
    expectIdle(*c);
    expectNothingLeft();
}

// The bundle ID alone is enough to keep the program out of its own tap. With neither a process
// object nor bundle ID support there is no way to exclude it, and start has to throw before it
// records its own output.
TEST_F(ProcessTapCaptureTest, ExcludesItselfByBundleWhenItHasNoProcessObject)
{
    // Only the process object goes away. The workspace still lists the application, so its bundle
    // ID can still be found.
    hardware->removeProcess(ownObject);
    auto c = capture(TapTarget::systemAudio());
    c->start();
    const auto tap = hardware->taps().front();
    EXPECT_TRUE(tap.description.processes.empty());
    EXPECT_EQ(tap.description.bundleIDs, QStringList{"app.corvella.CorvellaRecord"});
    EXPECT_EQ(tap.description.muteBehavior, TapDescription::MuteBehavior::unmuted);
    c->stop();

    // The same capture is started again after this switch, so support for bundle IDs must be asked
    // for at every start and not remembered from the first.
    hardware->setSupportsBundleIDTaps(false);
    try {
        c->start();
        FAIL() << "started without a way to keep its own output out";
    } catch (const CoreAudioError &error) {
        EXPECT_EQ(error.status(), 560947818);
        EXPECT_EQ(error.operation(), "identify CorvellaRecord for feedback prevention");
    }
    expectIdle(*c);
    expectNothingLeft();
}

// A second start while running and a second stop while stopped must both do nothing, and a stopped
// capture must remain usable.
TEST_F(ProcessTapCaptureTest, StartingTwiceCreatesOneTap)
{
    auto c = capture(TapTarget::systemAudio());
    c->start();
    c->start();
    EXPECT_EQ(hardware->taps().size(), 1u);
    EXPECT_EQ(hardware->aggregateDevices().size(), 1u);
    // The number of taps alone would miss a second tap that was created and destroyed again; the
    // call count does not.
    EXPECT_EQ(hardware->callCount(Op::createProcessTap), 1);
    c->stop();
    c->stop();
    expectNothingLeft();

    c->start();
    EXPECT_EQ(hardware->taps().size(), 1u) << "a stopped capture starts again";
    // Drops the only reference while the capture is running, so the destructor has to release what
    // stop would have released.
    c.reset();
    expectNothingLeft();
}

// Members are all process objects of the application's pid and of the pids it is responsible for,
// gathered at start.
TEST_F(ProcessTapCaptureTest, TapsAnApplicationWithTheProcessesItIsResponsibleFor)
{
    const auto helperA = hardware->addProcess(kRadioHelperPid, true);
    // Pid 777 is tied to no application here, so its object must not turn up among the members.
    const auto other = hardware->addProcess(777, true);
    const auto main = hardware->addProcess(kRadioPid, false);
    // A second object with the helper's pid: one pid may have several process objects, and each of
    // them is a member.
    const auto helperB = hardware->addProcess(kRadioHelperPid, true);
    (void)other;

    auto c = capture(TapTarget::process(kRadioPid));
    c->start();
    // Not the order of creation: main was added before helperB but comes last. The objects added
    // with true precede the one added with false, and keep their creation order among themselves.
    const std::vector<AudioObjectID> expected{helperA, helperB, main};
    EXPECT_EQ(c->currentMemberObjects(), expected);
    const auto tap = hardware->taps().front();
    EXPECT_EQ(tap.description.kind, TapDescription::Kind::stereoMixdownOfProcesses);
    EXPECT_EQ(tap.description.processes, expected);
    EXPECT_EQ(tap.description.bundleIDs, QStringList{"org.example.Radio"})
        << "the application's later processes belong to it too";
    EXPECT_TRUE(c->hasProcessListListener());
    EXPECT_EQ(hardware->listenerCount(), 2) << "the process list and the device's life";

    c->stop();
    expectIdle(*c);
    expectNothingLeft();
}

// With no process object to tap, the bundle ID carries the tap and the member list stays empty.
// Without bundle ID support start throws a ProcessTapError instead, because such a tap would cover
// nothing.
TEST_F(ProcessTapCaptureTest, NamesASilentApplicationByBundleOrSaysItHasNotPlayed)
{
    auto c = capture(TapTarget::process(kRadioPid));
    c->start();
    const auto tap = hardware->taps().front();
    EXPECT_TRUE(tap.description.processes.empty());
    EXPECT_EQ(tap.description.bundleIDs, QStringList{"org.example.Radio"});
    EXPECT_TRUE(c->currentMemberObjects().empty());
    c->stop();

    hardware->setSupportsBundleIDTaps(false);
    struct Case {
        int32_t pid;
        const char *message;
    };
    // The message uses the application's name where the workspace knows the pid. Pid 123 is not
    // registered there, so its text falls back to the number.
    for (const Case &k : {Case{kRadioPid, "Radio has not played any audio yet. Start playback "
                                          "in it, then record again."},
                          Case{123, "PID 123 has not played any audio yet. Start playback in "
                                    "it, then record again."}}) {
        auto silent = capture(TapTarget::process(k.pid));
        try {
            silent->start();
            // Unlike FAIL, ADD_FAILURE does not leave the test, so the other pid is still tried.
            ADD_FAILURE() << "started a tap on nothing for pid " << k.pid;
        } catch (const ProcessTapError &error) {
            EXPECT_EQ(error.kind(), ProcessTapError::Case::appHasNotPlayedAudio);
            EXPECT_EQ(error.errorDescription(), k.message);
        }
        expectIdle(*silent);
    }
    expectNothingLeft();
}

// Makes one step of start fail per row and checks that everything created before it is released. A
// failure at the device start, for example, leaves a tap, an aggregate device and an I/O procedure
// to undo.
TEST_F(ProcessTapCaptureTest, ReleasesExactlyWhatExistedWhenAStepFails)
{
    struct Row {
        const char *name;
        // Takes the hardware as a parameter because the loop creates a new one for each row, after
        // this table has been built.
        std::function<void(SimulatedAudioHardware &)> inject;
        // Injected statuses differ from row to row, so a failure at the wrong step cannot pass as
        // the right one. Rows that only change a size or a format expect the status that the
        // capture raises by itself.
        OSStatus status;
        const char *operation;
    };
    // The number at the end of an operation text is the property selector in decimal, which is why
    // the read row and the size row of kAudioTapPropertyFormat both end in 1952869748.
    const std::vector<Row> rows{
        {"tap creation", [](auto &h) { h.injectFailure(Op::createProcessTap, -4000); }, -4000,
         "create process tap"},
        {"tap format read",
         [](auto &h) { h.injectFailure(Op::getPropertyData, -4001, kAudioTapPropertyFormat); },
         -4001, "get property 1952869748"},
        {"tap format size",
         [](auto &h) { h.overrideProperty(0, kAudioTapPropertyFormat, QByteArray(20, '\0')); },
         561211770, "unexpected property size 1952869748"},
        {"integer tap format",
         [](auto &h) { h.setTapFormat(SimulatedAudioHardware::int16Format(48000, 2, true)); },
         1970171760, "unsupported tap format"},
        {"default output",
         [](auto &h) {
             // Naming the selector confines the failure to this property. Without it an earlier
             // getPropertyData call could fail first, and the row would report another step.
             h.injectFailure(Op::getPropertyData, -4002, kAudioHardwarePropertyDefaultOutputDevice);
         },
         -4002, "get property 1682929012"},
        {"default output uid",
         [](auto &h) {
             h.injectFailure(Op::getStringPropertyData, -4003, kAudioDevicePropertyDeviceUID);
         },
         -4003, "get string property 1969841184"},
        {"aggregate creation", [](auto &h) { h.injectFailure(Op::createAggregateDevice, -4004); },
         -4004, "create aggregate device"},
        {"device rate read",
         [](auto &h) {
             h.injectFailure(Op::getPropertyData, -4005, kAudioDevicePropertyNominalSampleRate);
         },
         -4005, "get property 1853059700"},
        {"device rate size",
         [](auto &h) {
             // Four bytes where the rate, a double, needs eight. The aggregate device comes into
             // being only during start, so its ID is not known yet and 0 is passed in its place.
             h.overrideProperty(0, kAudioDevicePropertyNominalSampleRate, QByteArray(4, '\0'));
         },
         561211770, "unexpected property size 1853059700"},
        {"I/O procedure", [](auto &h) { h.injectFailure(Op::createIOProc, -4006); }, -4006,
         "create IO proc"},
        {"device start", [](auto &h) { h.injectFailure(Op::deviceStart, -4007); }, -4007,
         "start aggregate device"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // New simulators keep the failures and overrides of one row out of the next; SetUp then
        // fills them again.
        hardware = std::make_shared<SimulatedAudioHardware>();
        workspace = std::make_shared<SimulatedWorkspace>(kOwnPid);
        SetUp();
        hardware->addProcess(kRadioPid, true);
        row.inject(*hardware);
        // The injected fault stays in force for both targets, since nothing clears it between the
        // two starts.
        for (TapTarget target : {TapTarget::systemAudio(), TapTarget::process(kRadioPid)}) {
            auto c = capture(target);
            try {
                c->start();
                ADD_FAILURE() << "started despite the failure";
            } catch (const CoreAudioError &error) {
                EXPECT_EQ(error.status(), row.status);
                EXPECT_EQ(error.operation(), row.operation);
            }
            expectIdle(*c);
            expectNothingLeft();
        }
    }
}

// Membership changes are written into the existing tap, so its ID stays the same while
// descriptionWrites goes up by one for each real change: 1 after the helper appears, 2 after it
// leaves.
TEST_F(ProcessTapCaptureTest, FollowsTheApplicationsProcessesWithoutRestarting)
{
    const auto main = hardware->addProcess(kRadioPid, true);
    auto c = capture(TapTarget::process(kRadioPid));
    c->start();
    const AudioObjectID tapID = c->tapID();
    // Asks the hardware anew on each call. It needs an existing tap, so it can only be used
    // between start and stop.
    auto writes = [&] { return hardware->taps().front().descriptionWrites; };

    const auto helper = hardware->addProcess(kRadioHelperPid, true);
    drain(*c);
    EXPECT_EQ(c->currentMemberObjects(), (std::vector<AudioObjectID>{main, helper}));
    EXPECT_EQ(hardware->taps().front().description.processes,
              (std::vector<AudioObjectID>{main, helper}));
    EXPECT_EQ(writes(), 1);
    EXPECT_EQ(c->tapID(), tapID);

    // A change elsewhere leaves the same members: nothing is written.
    const auto stranger = hardware->addProcess(999, true);
    // Whether the lookup runs before or after this removal, pid 999 does not belong to Radio, so
    // either way it finds the same members.
    hardware->removeProcess(stranger);
    drain(*c);
    EXPECT_EQ(writes(), 1);

    hardware->removeProcess(helper);
    drain(*c);
    EXPECT_EQ(c->currentMemberObjects(), std::vector<AudioObjectID>{main});
    EXPECT_EQ(writes(), 2);

    // When every process is gone the tap keeps its last membership.
    hardware->removeProcess(main);
    drain(*c);
    EXPECT_EQ(c->currentMemberObjects(), std::vector<AudioObjectID>{main});
    EXPECT_EQ(writes(), 2);

    c->stop();
    expectNothingLeft();
}

// A failed write must leave the recorded members as they were. If the helper were recorded anyway,
// the next lookup would see no difference and the tap would never receive it.
TEST_F(ProcessTapCaptureTest, RetriesAFailedRebindingOnTheNextChange)
{
    const auto main = hardware->addProcess(kRadioPid, true);
    auto c = capture(TapTarget::process(kRadioPid));
    c->start();
    hardware->injectFailure(Op::setPropertyData, -5);
    const auto helper = hardware->addProcess(kRadioHelperPid, true);
    drain(*c);
    EXPECT_EQ(c->currentMemberObjects(), std::vector<AudioObjectID>{main});

    hardware->clearFailures();
    // Pid 999 is no member itself. Its arrival only changes the process list, which sets off the
    // lookup that repeats the failed write.
    hardware->addProcess(999, true);
    drain(*c);
    EXPECT_EQ(c->currentMemberObjects(), (std::vector<AudioObjectID>{main, helper}));
}

// The tap starts out on the bundle ID alone. When the first process object appears, the update has
// to add it beside the bundle ID and not put it in its place.
TEST_F(ProcessTapCaptureTest, KeepsTheBundleAndAddsProcessObjectsWhenTheFirstOneAppears)
{
    auto c = capture(TapTarget::process(kRadioPid));
    c->start();
    ASSERT_EQ(hardware->taps().front().description.bundleIDs, QStringList{"org.example.Radio"});

    const auto helper = hardware->addProcess(kRadioHelperPid, true);
    drain(*c);
    const auto tap = hardware->taps().front();
    EXPECT_EQ(tap.description.processes, std::vector<AudioObjectID>{helper});
    EXPECT_EQ(tap.description.bundleIDs, QStringList{"org.example.Radio"});
    EXPECT_EQ(c->currentMemberObjects(), std::vector<AudioObjectID>{helper});
}

// A refused listener does not make start fail. The capture runs on with the members found at the
// start, so the helper added later is not picked up.
TEST_F(ProcessTapCaptureTest, RunsWithoutRebindingWhenTheListenerCannotBeRegistered)
{
    const auto main = hardware->addProcess(kRadioPid, true);
    hardware->injectFailure(Op::addPropertyListener, -9);
    auto c = capture(TapTarget::process(kRadioPid));
    c->start();
    EXPECT_TRUE(c->isStarted());
    EXPECT_FALSE(c->hasProcessListListener());
    hardware->addProcess(kRadioHelperPid, true);
    drain(*c);
    EXPECT_EQ(c->currentMemberObjects(), std::vector<AudioObjectID>{main});
}

// A device rate of 0 keeps the tap's own 44100. A rate of 48000 replaces it in both results, while
// the six channels and the interleaving of the tap format stay.
TEST_F(ProcessTapCaptureTest, DerivesBothFormatsFromTheDeviceRate)
{
    const auto tap44 =
        *AudioFormat::fromStreamDescription(SimulatedAudioHardware::floatFormat(44100, 6, true));

    // The pair holds the format of delivered buffers first and the format read from the tap
    // second.
    auto kept = ProcessTapCapture::makeFormats(0, tap44);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->first, *AudioFormat::standard(44100, 6));
    EXPECT_EQ(kept->second, tap44);

    auto moved = ProcessTapCapture::makeFormats(48000, tap44);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->first, *AudioFormat::standard(48000, 6));
    EXPECT_EQ(moved->second.sampleRate(), 48000);
    EXPECT_EQ(moved->second.channelCount(), 6u);
    EXPECT_TRUE(moved->second.isInterleaved());

    // The same rule seen through a complete start: the tap reports 44100, the aggregate device
    // 48000, and the device's rate wins in both formats.
    hardware->setTapFormat(SimulatedAudioHardware::floatFormat(44100, 2, true));
    hardware->setAggregateSampleRate(48000);
    auto c = capture(TapTarget::systemAudio());
    c->start();
    EXPECT_EQ(c->format(), AudioFormat::standard(48000, 2));
    EXPECT_EQ(c->tapFormat()->sampleRate(), 48000);
}

// Sends one cycle through each tap layout and compares every sample. Whatever the layout of the
// tap, the buffer that arrives has one plane per channel.
TEST_F(ProcessTapCaptureTest, DeliversEachCycleDeinterleavedOnItsOwnQueue)
{
    struct Layout {
        uint32_t channels;
        bool interleaved;
    };
    for (const Layout &layout :
         {Layout{2, true}, Layout{6, true}, Layout{1, true}, Layout{2, false}, Layout{6, false}}) {
        SCOPED_TRACE(testing::Message()
                     << layout.channels << " channels, interleaved " << layout.interleaved);
        // Has to precede the start, which reads the tap's format.
        hardware->setTapFormat(
            SimulatedAudioHardware::floatFormat(48000, layout.channels, layout.interleaved));
        auto c = capture(TapTarget::systemAudio());
        Received received;
        c->setBufferHandler(received.handlerFor(c));
        c->start();

        EXPECT_EQ(hardware->deliverCycle(c->aggregateID(), 480, sampleAt), 1);
        // There is no drain before this check, so the buffer must have been handed over by the
        // time deliverCycle returns.
        ASSERT_EQ(received.count(), 1u);
        const auto &buffer = *received.buffers.front();
        EXPECT_EQ(buffer.format(), *AudioFormat::standard(48000, layout.channels));
        EXPECT_EQ(buffer.frameLength(), 480u);
        float *const *data = buffer.floatChannelData();
        ASSERT_NE(data, nullptr);
        // Mismatches are summed and checked once, as six channels could otherwise report 2880
        // failures. The comparison is exact because the samples are only rearranged, neither
        // scaled nor clipped.
        int mismatches = 0;
        for (uint32_t ch = 0; ch < layout.channels; ++ch) {
            for (uint32_t f = 0; f < 480; ++f)
                mismatches += data[ch][f] != sampleAt(f, ch);
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_FALSE(received.offQueue);
        // Ends delivery before received goes out of scope. It is declared after c and so is
        // destroyed first, while the handler still points to it.
        c->stop();
    }
}

// Unusable cycles are dropped without ending the capture, and the handler can be set or removed
// while it runs.
TEST_F(ProcessTapCaptureTest, DeliversNothingForEmptyOrMismatchedCyclesOrWithoutAHandler)
{
    auto c = capture(TapTarget::systemAudio());
    c->start();
    // The cycle still reaches the I/O procedure, hence 1; there is just nobody to hand a buffer
    // to.
    EXPECT_EQ(hardware->deliverCycle(c->aggregateID(), 256, sampleAt), 1) << "no handler";

    Received received;
    c->setBufferHandler(received.handlerFor(c));
    hardware->deliverCycle(c->aggregateID(), 0, sampleAt);
    // This cycle and the next bring a format of their own, six channels and then two separate
    // planes. They must be dropped, as reading them by the tap's layout would scramble the
    // samples.
    hardware->deliverCycle(c->aggregateID(), SimulatedAudioHardware::floatFormat(48000, 6, true),
                           256, sampleAt);
    hardware->deliverCycle(c->aggregateID(), SimulatedAudioHardware::floatFormat(48000, 2, false),
                           256, sampleAt);
    EXPECT_EQ(received.count(), 0u);

    // A proper cycle after the bad ones has to come through again.
    hardware->deliverCycle(c->aggregateID(), 256, sampleAt);
    EXPECT_EQ(received.count(), 1u);

    c->setBufferHandler({});
    hardware->deliverCycle(c->aggregateID(), 256, sampleAt);
    EXPECT_EQ(received.count(), 1u);
}

// The conversion changes the layout only. Another channel count, another rate, an interleaved
// target or an integer source yields no buffer.
TEST_F(ProcessTapCaptureTest, RefusesToConvertBetweenFormatsThatDoNotMatch)
{
    auto source = PcmBuffer::create(
        *AudioFormat::fromStreamDescription(SimulatedAudioHardware::floatFormat(48000, 2, true)),
        64);
    ASSERT_TRUE(source);
    // The length is set apart from the 64 frames asked for at creation. The samples stay unfilled
    // because only acceptance is tested.
    source->setFrameLength(64);
    EXPECT_TRUE(ProcessTapCapture::convertTapBuffer(*source, *AudioFormat::standard(48000, 2)));
    EXPECT_FALSE(ProcessTapCapture::convertTapBuffer(*source, *AudioFormat::standard(48000, 1)));
    EXPECT_FALSE(ProcessTapCapture::convertTapBuffer(*source, *AudioFormat::standard(44100, 2)));
    // This target equals the source's own format and is refused all the same, because the result
    // must not be interleaved.
    EXPECT_FALSE(ProcessTapCapture::convertTapBuffer(
        *source,
        *AudioFormat::fromStreamDescription(SimulatedAudioHardware::floatFormat(48000, 2, true))));

    auto integers = PcmBuffer::create(
        *AudioFormat::fromStreamDescription(SimulatedAudioHardware::int16Format(48000, 2, true)),
        64);
    ASSERT_TRUE(integers);
    integers->setFrameLength(64);
    EXPECT_FALSE(ProcessTapCapture::convertTapBuffer(*integers, *AudioFormat::standard(48000, 2)));
}

// After a stop no cycle reaches the capture, but its handler and formats remain, so it can start
// again without being set up anew.
TEST_F(ProcessTapCaptureTest, StopsDeliveringOnceStoppedOrGone)
{
    auto c = capture(TapTarget::process(kRadioPid));
    hardware->addProcess(kRadioPid, true);
    Received received;
    c->setBufferHandler(received.handlerFor(c));
    c->start();
    // Saved before the stop, after which aggregateID returns 0.
    const AudioObjectID device = c->aggregateID();
    c->stop();
    EXPECT_EQ(hardware->deliverCycle(device, 128, sampleAt), 0);
    EXPECT_EQ(received.count(), 0u);
    EXPECT_TRUE(c->bufferHandler()) << "stop keeps the handler";
    EXPECT_TRUE(c->format()) << "stop keeps the formats";

    c->start();
    // Released while running and with its handler still set.
    c.reset();
    expectNothingLeft();
}

// The loss of the aggregate device is reported once, on the capture's queue. The restart and the
// ordinary stops that follow must add no second report.
TEST_F(ProcessTapCaptureTest, SaysOnceWhenItsDeviceEndsForGoodAndNotAfterTheStop)
{
    hardware->addProcess(kRadioPid, true);
    std::atomic<int> failures{0};
    auto c = capture(TapTarget::process(kRadioPid));
    // Refers to c by reference. A copy of the shared pointer would let the capture own itself
    // through its handler and never be destroyed.
    c->setFailureHandler([&] {
        EXPECT_TRUE(c->queue()->isCurrent());
        ++failures;
    });
    c->start();
    const AudioObjectID device = c->aggregateID();
    hardware->endAggregateDevice(device);
    drain(*c);
    EXPECT_EQ(failures.load(), 1);

    // Started again, on a device of its own that lives: a stop says nothing.
    c->stop();
    c->start();
    hardware->deliverCycle(c->aggregateID(), 128, sampleAt);
    c->stop();
    drain(*c);
    EXPECT_EQ(failures.load(), 1);
    expectNothingLeft();
}
