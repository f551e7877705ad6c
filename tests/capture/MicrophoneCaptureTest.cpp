/*
 * Runs MicrophoneCapture against simulated hardware and a simulated input driver, from looking up
 * the UID to the buffers that reach the handler. The fixture installs an input factory that hands
 * out drivers playing signalAt, and its fields decide whether that factory refuses the device,
 * offers no format or makes the engine start fail. Because the signal depends only on channel and
 * frame, a test can tell which captured frame a sample came from. The factory is global state, set
 * before each test and cleared after it, and its settings must be made before the start they are
 * meant for.
 */
#include "capture/MicrophoneCapture.h"
#include "audio/AudioDrivers.h"
#include "audio/AudioError.h"
#include "audio/testing/SimulatedInputDriver.h"
#include "capture/CoreAudioError.h"
#include "platform/simulated/SimulatedAudioHardware.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace corvella;
using namespace std::chrono_literals;

namespace {

// A ramp that repeats every 1000 frames, raised by 0.01 per channel so that channels can be told
// apart: channel 1 at frame 1500 gives 0.02 + 500 * 0.0005 = 0.27.
float signalAt(uint32_t channel, uint64_t frame)
{
    return float(channel + 1) * 0.01f + float(frame % 1000) * 0.0005f;
}

// What a capture delivered.
struct Received {
    std::mutex lock;
    std::vector<std::shared_ptr<PcmBuffer>> buffers;

    // The handler holds a bare pointer to this object, which therefore has to outlive the
    // deliveries. The lock is needed because buffers arrive while the test thread is counting
    // them.
    PcmBufferHandler handler()
    {
        return [this](std::shared_ptr<PcmBuffer> buffer) {
            std::lock_guard guard(lock);
            buffers.push_back(std::move(buffer));
        };
    }
    size_t count()
    {
        std::lock_guard guard(lock);
        return buffers.size();
    }
    // Copies the list under the lock but shares the buffers, so the samples a test reads are the
    // very ones that were delivered.
    std::vector<std::shared_ptr<PcmBuffer>> all()
    {
        std::lock_guard guard(lock);
        return buffers;
    }
};

class MicrophoneCaptureTest : public ::testing::Test {
protected:
    std::shared_ptr<SimulatedAudioHardware> hardware = std::make_shared<SimulatedAudioHardware>();
    AudioObjectID mic = 0;
    AudioObjectID speakers = 0;
    AudioObjectID ownAggregate = 0;

    // How the input driver factory answers; counts how often a device was selected.
    std::atomic<int> selections{0};
    // Zero accepts the microphone; any other value is the status with which the factory refuses.
    std::atomic<int32_t> refuseWith{0};
    std::atomic<bool> noFormat{false};
    std::atomic<bool> failStart{false};
    AudioFormat micFormat = *AudioFormat::standard(44100, 1);

    void SetUp() override
    {
        mic = hardware->addDevice({"mic-uid", "Desk Microphone", 1, 0, 44100});
        speakers = hardware->addDevice({"speakers-uid", "Speakers", 0, 2, 48000});
        // Its UID marks it as one of this application's own aggregates, so it must not be found
        // although it has an input.
        ownAggregate = hardware->addDevice({"CorvellaRecord-1234", "CorvellaRecord Capture", 1, 0});
        AudioDrivers::setInputFactory(
            [this](uint32_t deviceID, int32_t &status) -> std::shared_ptr<InputDriver> {
                // Counted before any refusal, so a refused selection counts as well.
                ++selections;
                if (refuseWith != 0 || deviceID != mic) {
                    // A device other than the microphone gets a status of its own, which no test
                    // expects: seeing it means that the lookup let a wrong device through.
                    status = refuseWith != 0 ? refuseWith.load() : -10851;
                    return nullptr;
                }
                auto driver = std::make_shared<SimulatedInputDriver>(
                    noFormat ? std::nullopt : std::optional<AudioFormat>(micFormat), signalAt);
                // Read while the driver is being made, so changing failStart later has no effect
                // on a driver that already exists.
                if (failStart)
                    driver->failNextStart(AudioError(-66681, "The device is busy."));
                status = 0;
                return driver;
            });
    }

    // The factory captured this fixture, which is destroyed after the test; left in place, it
    // would point to a dead object.
    void TearDown() override { AudioDrivers::setInputFactory({}); }

    std::shared_ptr<MicrophoneCapture> capture(const QString &uid = "mic-uid")
    {
        return MicrophoneCapture::create(uid, hardware);
    }

    // Starts the capture and expects a CoreAudioError with this status and operation. An
    // unexpected success is recorded without returning, so the check that the capture is not
    // started still runs.
    static void expectCoreAudioError(MicrophoneCapture &c, int32_t status, const QString &what)
    {
        try {
            c.start();
            ADD_FAILURE() << "start succeeded";
        } catch (const CoreAudioError &error) {
            EXPECT_EQ(error.status(), status);
            EXPECT_EQ(error.operation(), what);
        }
        EXPECT_FALSE(c.isStarted());
    }
};

} // namespace

TEST_F(MicrophoneCaptureTest, DeliversCopiesOfTheCapturedInputInBuffersOfTheTapsLength)
{
    auto c = capture();
    Received received;
    c->setBufferHandler(received.handler());
    c->start();
    ASSERT_TRUE(c->isStarted());
    EXPECT_EQ(c->format(), micFormat);
    ASSERT_TRUE(test::spinUntil([&] { return received.count() >= 3; }, 20s));
    c->stop();

    const auto buffers = received.all();
    // The first buffer has to begin at the device's frame 0, and each later one exactly where the
    // one before it ended.
    uint64_t frame = 0;
    for (size_t b = 0; b < 3; ++b) {
        const PcmBuffer &buffer = *buffers[b];
        EXPECT_EQ(buffer.format(), micFormat);
        // Fatal on a mismatch, because the loop below reads that many samples.
        ASSERT_EQ(buffer.frameLength(), MicrophoneCapture::kTapFrames);
        // The index wraps round, so buffers 0 and 1, 1 and 2, and 2 and 0 are compared: no two
        // share their samples.
        EXPECT_NE(buffers[b]->floatChannelData()[0], buffers[(b + 1) % 3]->floatChannelData()[0]);
        // Each buffer still holds its own audio after later ones arrived: they are copies.
        for (uint32_t i = 0; i < MicrophoneCapture::kTapFrames; i += 101)
            ASSERT_FLOAT_EQ(buffer.floatChannelData()[0][i], signalAt(0, frame + i))
                << "buffer " << b << " frame " << i;
        frame += MicrophoneCapture::kTapFrames;
    }
}

TEST_F(MicrophoneCaptureTest, StopsDeliveringOnceStoppedAndDropsBuffersWithoutAHandler)
{
    auto c = capture();
    c->start();
    test::spinFor(150ms); // captured, copied and dropped: nobody to give them to
    Received received;
    // Set while the capture is already running: the handler takes effect without a restart.
    c->setBufferHandler(received.handler());
    ASSERT_TRUE(test::spinUntil([&] { return received.count() >= 1; }, 20s));
    c->stop();
    EXPECT_FALSE(c->isStarted());
    // Read only after stop has returned, so even one buffer delivered late would change the count.
    const size_t afterStop = received.count();
    test::spinFor(200ms);
    EXPECT_EQ(received.count(), afterStop);
}

// The first fields set up the failure, with 0 in refuse for a factory that accepts; status and
// operation are what the error must then carry.
struct FailureCase {
    const char *name;
    QString uid;
    int32_t refuse;
    bool noFormat;
    int32_t status;
    const char *operation;
};

class MicrophoneCaptureFailureTest : public MicrophoneCaptureTest,
                                     public ::testing::WithParamInterface<FailureCase> {};

TEST_P(MicrophoneCaptureFailureTest, FailsWithTheStatusAndOperationOfWhatWentWrong)
{
    const FailureCase f = GetParam();
    // The base fixture's factory reads both settings, so they are in place before the start.
    refuseWith = f.refuse;
    noFormat = f.noFormat;
    auto c = capture(f.uid);
    expectCoreAudioError(*c, f.status, f.operation);
}

// The first three fail in the lookup: no such device, a device without input, and a hidden one.
// The factory would have answered -10851 for them, so the expected status shows that it was not
// what failed. A refusal by the factory keeps its own status, -10849, while a missing format
// shares the lookup's status and differs only in the operation.
INSTANTIATE_TEST_SUITE_P(Table, MicrophoneCaptureFailureTest,
                         ::testing::Values(FailureCase{"UnknownUID", "nothing-uid", 0, false,
                                                       560227702, "input device not found"},
                                           FailureCase{"DeviceWithoutInput", "speakers-uid", 0,
                                                       false, 560227702, "input device not found"},
                                           FailureCase{"HiddenDevice", "CorvellaRecord-1234", 0,
                                                       false, 560227702, "input device not found"},
                                           FailureCase{"DeviceRefused", "mic-uid", -10849, false,
                                                       -10849, "select input device"},
                                           FailureCase{"NoUsableFormat", "mic-uid", 0, true,
                                                       560227702,
                                                       "input device has no usable format"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MicrophoneCaptureTest, AFailedEngineStartLeavesNoTapSoALaterStartWorks)
{
    failStart = true;
    auto c = capture();
    Received received;
    c->setBufferHandler(received.handler());
    try {
        c->start();
        FAIL() << "start succeeded";
    } catch (const AudioError &error) {
        // The driver's error arrives with its own code and text, not turned into a CoreAudioError.
        EXPECT_EQ(error.code(), -66681);
        EXPECT_EQ(error.localizedDescription(), "The device is busy.");
    }
    EXPECT_FALSE(c->isStarted());
    EXPECT_EQ(c->format(), micFormat) << "the format was found before the engine failed";

    failStart = false;
    c->start();
    EXPECT_TRUE(c->isStarted());
    ASSERT_TRUE(test::spinUntil([&] { return received.count() >= 1; }, 20s));
    // A full buffer after the second start shows that the tap could be installed again.
    EXPECT_EQ(received.all().front()->frameLength(), MicrophoneCapture::kTapFrames);
}

TEST_F(MicrophoneCaptureTest, StartingTwiceSelectsTheDeviceOnceAndStopBeforeStartTouchesNothing)
{
    auto idle = capture();
    // Stopping a capture that was never started must not select a device.
    idle->stop();
    EXPECT_EQ(selections, 0);

    auto c = capture();
    c->start();
    // The second start returns without going to the factory again, so one selection is counted.
    c->start();
    EXPECT_EQ(selections, 1);
    EXPECT_TRUE(c->isStarted());
    c->stop();
    c->stop();
    EXPECT_FALSE(c->isStarted());
}

// A device unplugged and plugged back in may come back in another format: the capture goes on
// delivering its first one, channels mapped and the rate converted, on a timeline without gaps.
struct FormatCase {
    const char *name;
    double rate;
    uint32_t channels;
};

class MicrophoneCaptureFormatTest : public MicrophoneCaptureTest,
                                    public ::testing::WithParamInterface<FormatCase> {};

TEST_P(MicrophoneCaptureFormatTest, ADeviceBackInAnotherFormatIsDeliveredInTheFirstOne)
{
    auto c = capture();
    // This first start fixes the delivered format at 44100 Hz mono, even though no handler is set
    // yet.
    c->start();
    c->stop();
    // The factory reads micFormat when it makes a driver, so the change has to come between the
    // stop and the next start.
    micFormat = *AudioFormat::standard(GetParam().rate, GetParam().channels);
    Received received;
    c->setBufferHandler(received.handler());
    c->start();
    ASSERT_TRUE(test::spinUntil([&] { return received.count() >= 6; }, 20s));
    c->stop();

    // Written out because micFormat now holds the new format.
    const AudioFormat first = *AudioFormat::standard(44100, 1);
    EXPECT_EQ(c->format(), first);
    const auto buffers = received.all();
    uint64_t frames = 0;
    for (size_t b = 0; b < buffers.size(); ++b) {
        EXPECT_EQ(buffers[b]->format(), first);
        ASSERT_TRUE(buffers[b]->sampleTime());
        // Each buffer starts where the one before it ended, going by its real length, since a
        // converted buffer need not have kTapFrames frames.
        if (b > 0)
            EXPECT_EQ(*buffers[b]->sampleTime(),
                      *buffers[b - 1]->sampleTime() + int64_t(buffers[b - 1]->frameLength()));
        frames += buffers[b]->frameLength();
    }
    // All the device gave, less the resampler's few milliseconds of delay.
    const double expected =
        double(buffers.size() * MicrophoneCapture::kTapFrames) * 44100 / GetParam().rate;
    // The device's frames are scaled to the delivered rate: 4800 frames at 48000 Hz become 4410.
    // One frame above that is allowed, and up to 0.02 s below it, which is 882 frames.
    EXPECT_LE(double(frames), expected + 1);
    EXPECT_GT(double(frames), expected - 0.02 * 44100);
    // Only without a rate conversion does each delivered frame match one device frame.
    if (GetParam().rate == 44100) {
        // The channels' mean, frame for frame.
        const float *mono = buffers.front()->floatChannelData()[0];
        // At frame 97 the channels hold 0.0585 and 0.0685, so the mono sample must be 0.0635.
        for (uint32_t i = 0; i < MicrophoneCapture::kTapFrames; i += 97)
            ASSERT_NEAR(mono[i], (signalAt(0, i) + signalAt(1, i)) / 2, 1e-6) << i;
    }
}

// Channel mapping and rate conversion are each tried alone and then together, so a failure points
// to the step that caused it.
INSTANTIATE_TEST_SUITE_P(Table, MicrophoneCaptureFormatTest,
                         ::testing::Values(FormatCase{"Stereo", 44100, 2},
                                           FormatCase{"AnotherRate", 48000, 1},
                                           FormatCase{"BothChanged", 48000, 2}),
                         [](const auto &info) { return std::string(info.param.name); });
