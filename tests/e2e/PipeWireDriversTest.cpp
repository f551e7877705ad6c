/*
 * Tests the PipeWire output and input drivers in a private audio session, from the audio engine
 * down to the sound that arrives. Output is checked by recording the speakers to a file and
 * measuring the tone in it, input by collecting tap buffers under a mutex while the test thread
 * polls them. The drivers work on the fixture's m_hardware, and the output tests wait for the
 * driver's node to run before they record or count changes.
 */
#include "AudioAnalysis.h"
#include "AudioSessionTest.h"
#include "Eventually.h"
#include "PrivateAudioSession.h"

#include "audio/AudioDrivers.h"
#include "audio/AudioEngine.h"
#include "audio/InputNode.h"
#include "audio/MixerNode.h"
#include "audio/PlayerNode.h"
#include "capture/AudioInputDeviceEnumerator.h"
#include "platform/pipewire/PipeWireAudioHardware.h"
#include "platform/pipewire/PipeWireInputDriver.h"
#include "platform/pipewire/PipeWireOutputDriver.h"

#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>

using namespace corvella;
using namespace corvella::e2e;

namespace {

// Makes a stereo buffer with the same sine in both channels, each stored in an array of its own.
// At 1000 Hz a period is 48 frames, so frame 12 holds the full amplitude.
std::shared_ptr<PcmBuffer> sineBuffer(double frequency, float amplitude, double seconds)
{
    const auto format = AudioFormat::standard(48000, 2);
    const auto frames = uint32_t(seconds * 48000);
    auto buffer = PcmBuffer::create(*format, frames);
    buffer->setFrameLength(frames);
    for (uint32_t c = 0; c < 2; ++c) {
        for (uint32_t f = 0; f < frames; ++f)
            buffer->floatChannelData()[c][f] =
                amplitude * float(std::sin(2 * std::numbers::pi * frequency * f / 48000.0));
    }
    return buffer;
}

class PipeWireDriversTest : public AudioSessionTest {
protected:
    void SetUp() override
    {
        AudioSessionTest::SetUp();
        // Comes after the base set-up and before a test body builds an engine.
        installBackends();
    }
};

} // namespace

TEST_F(PipeWireDriversTest, PlaysTheEnginesMixOnTheDefaultSink)
{
    AudioEngine engine(std::make_shared<PipeWireOutputDriver>(m_hardware));
    auto player = std::make_shared<PlayerNode>();
    engine.attach(player);
    ASSERT_TRUE(engine.connect(player, engine.mainMixerNode(), std::nullopt));
    // One buffer of 20 seconds is long enough to cover both the wait for the node and the
    // recording.
    ASSERT_TRUE(player->scheduleBuffer(sineBuffer(880, 0.4f, 20), nullptr));
    engine.start();
    player->play();
    ASSERT_TRUE(m_session.waitForRunningNode("node.name", "corvella-output"));

    const QString path = m_session.workDir() + "/speakers.wav";
    auto recorder = m_session.recordSpeakers(path);
    // The recorder already runs when recordSpeakers returns, so this pause is the length of the
    // recording.
    QThread::msleep(1500);
    recorder->stop();
    engine.stop();

    const auto audio = decodeAudioFile(path);
    ASSERT_TRUE(audio);
    for (const auto &channel : audio->channels)
        EXPECT_NEAR(toneAmplitude(channel, audio->sampleRate, 880, 4800), 0.4, 0.03);
}

TEST_F(PipeWireDriversTest, ReportsAChangeOfTheDefaultSinkOnce)
{
    auto driver = std::make_shared<PipeWireOutputDriver>(m_hardware);
    std::atomic<int> changes{0};
    const auto format = AudioFormat::standard(48000, 2);
    ASSERT_FALSE(driver->start(
        *format,
        [](float *const *out, uint32_t frames, std::optional<int64_t>) {
            for (uint32_t c = 0; c < 2; ++c)
                std::fill(out[c], out[c] + frames, 0.0f);
        },
        [&] { ++changes; }));
    // The driver's own start must not count as a change. The wait and the pause give a wrong
    // report time to arrive before the count is checked for 0.
    ASSERT_TRUE(m_session.waitForRunningNode("node.name", "corvella-output"));
    QThread::msleep(300);
    EXPECT_EQ(changes.load(), 0);

    // Kept until the test ends, since the sink lives only as long as the process behind this
    // pointer.
    auto otherSink = m_session.addSink("corvella-test-headphones", "Test Headphones");
    ASSERT_TRUE(m_session.setDefaultSink("corvella-test-headphones"));
    // Waits for the first report, then 300 ms longer for a second one. setDefaultSink writes two
    // metadata keys, so a driver that reacted to each write would be caught here.
    EXPECT_TRUE(eventually([&] { return changes.load() > 0; }));
    QThread::msleep(300);
    EXPECT_EQ(changes.load(), 1);
    // Stops the driver while the counter that its callback refers to still exists.
    driver->stop();
}

TEST_F(PipeWireDriversTest, CapturesTheSelectedSourceInItsOwnFormat)
{
    const auto micID = AudioInputDeviceEnumerator::deviceIDForUID(
        *m_hardware, PrivateAudioSession::kMicrophoneName);
    ASSERT_TRUE(micID);
    // The tone file is mono, and feedMicrophone links its one port to both inputs, so left and
    // right must each carry 0.25.
    auto feeder = m_session.feedMicrophone(m_session.toneFile(1000, 0.25, 1, 60));

    AudioEngine engine(std::make_shared<PipeWireOutputDriver>(m_hardware));
    auto input = engine.inputNode();
    // The device is chosen before the format is read, because the format has to be that of the
    // selected source.
    ASSERT_EQ(input->audioUnit()->setCurrentDevice(*micID), 0);
    const auto format = input->inputFormat(0);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->sampleRate(), 48000.0);
    EXPECT_EQ(format->channelCount(), 2u);

    std::mutex lock;
    std::vector<float> left, right;
    ASSERT_TRUE(input->installTap(0, 2048, format, [&](const PcmBuffer &buffer, const AudioTime &) {
        // The tap block stores samples while the test thread polls them, so both take this lock.
        std::lock_guard guard(lock);
        const float *const *data = buffer.floatChannelData();
        left.insert(left.end(), data[0], data[0] + buffer.frameLength());
        right.insert(right.end(), data[1], data[1] + buffer.frameLength());
    }));
    engine.start();
    EXPECT_TRUE(eventually([&] {
        std::lock_guard guard(lock);
        auto first = firstFrameAbove(left, 0.01f);
        // Waits for two seconds of audio after the first sound, well beyond the 4800 frames
        // skipped below.
        return first && left.size() > *first + 96000;
    }));
    // The tap goes first, while the vectors and the mutex that its block refers to still exist.
    input->removeTap(0);
    engine.stop();

    std::lock_guard guard(lock);
    // Starts a tenth of a second after the first sound: with sound from frame 5000, the
    // measurement begins at frame 9800.
    const size_t from = firstFrameAbove(left, 0.01f).value_or(0) + 4800;
    EXPECT_NEAR(toneAmplitude(left, 48000, 1000, from), 0.25, 0.03);
    EXPECT_NEAR(toneAmplitude(right, 48000, 1000, from), 0.25, 0.03);
}

TEST_F(PipeWireDriversTest, RefusesADeviceWithoutInputStreams)
{
    // Asks for the default output device by the raw property call. The ID stays 0 if the call
    // writes nothing, and the check below catches that.
    const AudioObjectID speakers = [&] {
        AudioObjectID id = 0;
        uint32_t size = sizeof(id);
        m_hardware->getPropertyData(kAudioObjectSystemObject,
                                    {kAudioHardwarePropertyDefaultOutputDevice}, 0, nullptr, size,
                                    &id);
        return id;
    }();
    ASSERT_NE(speakers, 0u);
    int32_t status = 0;
    // A refusal shows in two ways: no driver is returned, and the status says why.
    EXPECT_EQ(PipeWireInputDriver::make(m_hardware, speakers, status), nullptr);
    EXPECT_EQ(status, kAudioHardwareBadDeviceError);
}
