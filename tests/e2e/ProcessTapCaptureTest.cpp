#include "AudioAnalysis.h"
#include "AudioSessionTest.h"
#include "Eventually.h"
#include "PrivateAudioSession.h"

#include "capture/AudioProcessEnumerator.h"
#include "capture/ProcessTapCapture.h"
#include "capture/ProcessTapError.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/pipewire/PipeWireAudioHardware.h"

#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

using namespace corvella;
using namespace corvella::e2e;

namespace {

constexpr double kToneA = 440;
constexpr double kToneB = 660;
constexpr double kToneC = 880;
constexpr double kLevel = 0.3;

// The left channel of what a capture delivered, and the holes in its timeline.
struct Received {
    struct Hole {
        int64_t frames = 0;  // how far the sample time jumped
        uint64_t absent = 0; // of them, the frames the tap had nothing linked
    };
    std::mutex lock;
    std::vector<float> left;
    std::vector<Hole> holes;
    std::optional<int64_t> nextSampleTime;
    int wrongFormat = 0;
    // Set by the test: the next buffer holds the capture up this long.
    std::atomic<int> stallMilliseconds{0};

    size_t frames()
    {
        std::lock_guard guard(lock);
        return left.size();
    }
    std::vector<float> from(size_t start)
    {
        std::lock_guard guard(lock);
        return std::vector<float>(left.begin() + long(std::min(start, left.size())), left.end());
    }
};

class ProcessTapCaptureTest : public AudioSessionTest {
protected:
    void releaseTestObjects() override
    {
        for (auto &capture : m_captures)
            capture->stop();
        m_captures.clear();
    }

    std::shared_ptr<Received> startCapture(TapTarget target, bool mute = false)
    {
        auto capture = ProcessTapCapture::create(target, mute, m_hardware, m_workspace);
        auto received = std::make_shared<Received>();
        capture->setBufferHandler([received](const std::shared_ptr<PcmBuffer> &buffer) {
            std::lock_guard guard(received->lock);
            if (buffer->format().channelCount() != 2 || buffer->format().sampleRate() != 48000 ||
                buffer->format().isInterleaved()) {
                ++received->wrongFormat;
                return;
            }
            const float *left = buffer->floatChannelData()[0];
            received->left.insert(received->left.end(), left, left + buffer->frameLength());
            const auto at = buffer->sampleTime();
            if (at && received->nextSampleTime && *at != *received->nextSampleTime)
                received->holes.push_back(
                    {*at - *received->nextSampleTime, buffer->absentFramesBefore()});
            if (at)
                received->nextSampleTime = *at + buffer->frameLength();
            if (const int stall = received->stallMilliseconds.exchange(0))
                QThread::msleep(unsigned(stall));
        });
        capture->start();
        m_captures.push_back(capture);
        return received;
    }

    // `seconds` of what arrives from now on, after a moment for new links to settle.
    std::vector<float> collect(Received &received, double seconds)
    {
        QThread::msleep(300);
        const size_t from = received.frames();
        EXPECT_TRUE(eventually([&] {
            return received.frames() >= from + size_t(seconds * PrivateAudioSession::kRate);
        }));
        return received.from(from);
    }

    static double level(const std::vector<float> &samples, double frequency)
    {
        return toneAmplitude(samples, PrivateAudioSession::kRate, frequency);
    }

    std::vector<std::shared_ptr<ProcessTapCapture>> m_captures;
};

} // namespace

TEST_F(ProcessTapCaptureTest, RecordsSystemAudioWithBothPlayingApplications)
{
    play("Tone A", kToneA);
    play("Tone B", kToneB);
    auto received = startCapture(TapTarget::systemAudio());
    const auto audio = collect(*received, 2.0);
    EXPECT_NEAR(level(audio, kToneA), kLevel, 0.03);
    EXPECT_NEAR(level(audio, kToneB), kLevel, 0.03);
    EXPECT_EQ(received->wrongFormat, 0);
}

TEST_F(ProcessTapCaptureTest, RecordsOneApplicationAndNotTheOther)
{
    play("Tone A", kToneA);
    play("Tone B", kToneB);
    auto received = startCapture(TapTarget::process(int32_t(m_players[0]->pid())));
    const auto audio = collect(*received, 2.0);
    EXPECT_NEAR(level(audio, kToneA), kLevel, 0.03);
    EXPECT_LT(decibels(level(audio, kToneB) / kLevel), -60.0);
}

TEST_F(ProcessTapCaptureTest, ListsAnApplicationPlayingThroughAChildOnceAndRecordsIt)
{
    play("Tone B", kToneB);
    const qint64 parent = startRadio(kToneA);

    std::vector<AudioProcessEnumerator::ProcessInfo> radios;
    ASSERT_TRUE(eventually([&] {
        radios.clear();
        for (const auto &info : AudioProcessEnumerator::audioProcesses(*m_hardware, *m_workspace)) {
            if (info.name == "Radio")
                radios.push_back(info);
        }
        return radios.size() == 1 && radios[0].isPlayingAudio;
    }));
    EXPECT_EQ(radios[0].pid, parent);

    auto received = startCapture(TapTarget::process(int32_t(parent)));
    const auto audio = collect(*received, 2.0);
    EXPECT_NEAR(level(audio, kToneA), kLevel, 0.03);
    EXPECT_LT(decibels(level(audio, kToneB) / kLevel), -60.0);
}

TEST_F(ProcessTapCaptureTest, FollowsAStreamTheApplicationOpensAfterTheStart)
{
    const qint64 parent = startRadio(kToneA, kToneB, 3);
    auto received = startCapture(TapTarget::process(int32_t(parent)));
    const auto before = collect(*received, 1.0);
    EXPECT_NEAR(level(before, kToneA), kLevel, 0.03);
    EXPECT_LT(level(before, kToneB), 0.003);

    ASSERT_TRUE(m_session.waitForRunningStream("Radio Stream 2"));
    QThread::msleep(1000);
    const auto after = collect(*received, 1.5);
    EXPECT_NEAR(level(after, kToneA), kLevel, 0.03);
    EXPECT_NEAR(level(after, kToneB), kLevel, 0.03);
}

TEST_F(ProcessTapCaptureTest, RefusesAnApplicationThatHasNotPlayedWithItsName)
{
    auto idle = m_session.startProcess("sleep", {"30"});
    auto capture = ProcessTapCapture::create(TapTarget::process(int32_t(idle->pid())), false,
                                             m_hardware, m_workspace);
    try {
        capture->start();
        FAIL() << "the start succeeded";
    } catch (const ProcessTapError &error) {
        EXPECT_EQ(error.errorDescription(),
                  QString("PID %1 has not played any audio yet. Start playback in it, then record "
                          "again.")
                      .arg(idle->pid()));
    }
    EXPECT_EQ(capture->tapID(), 0u);
}

TEST_F(ProcessTapCaptureTest, RecordsTheApplicationAcrossARelaunchAndASecondInstance)
{
    // The hardware names an application's processes through the desktop's workspace.
    setDefaultWorkspace(m_workspace);
    const qint64 first = startRadio(kToneA);
    auto received = startCapture(TapTarget::process(int32_t(first)));
    EXPECT_NEAR(level(collect(*received, 1.0), kToneA), kLevel, 0.03);

    // It quits and starts again: a new process of the same application.
    m_players.back()->stop();
    ASSERT_TRUE(eventually(
        [&] { return m_session.nodesWhere("application.name", "Radio Stream 1").empty(); }));
    startRadio(kToneB);
    QThread::msleep(1000);
    const auto relaunched = collect(*received, 1.5);
    EXPECT_NEAR(level(relaunched, kToneB), kLevel, 0.03) << "the relaunch was not recorded";

    // A second instance joins while the first plays.
    startRadio(kToneC);
    ASSERT_TRUE(eventually(
        [&] { return m_session.nodesWhere("application.name", "Radio Stream 1").size() == 2; }));
    QThread::msleep(1000);
    const auto both = collect(*received, 1.5);
    EXPECT_NEAR(level(both, kToneB), kLevel, 0.03);
    EXPECT_NEAR(level(both, kToneC), kLevel, 0.03) << "the second instance was not recorded";
    setDefaultWorkspace(nullptr);
}

// A hole in a tap's timeline is lost audio while the application is linked, and an absence
// while it has quit and not yet come back: both are holes of their length, only one is lost.
TEST_F(ProcessTapCaptureTest, TellsAudioLostWhileLinkedFromTheTimeTheApplicationWasAway)
{
    setDefaultWorkspace(m_workspace);
    startRadio(kToneA);
    auto received = startCapture(TapTarget::process(int32_t(m_players.back()->pid())));
    collect(*received, 0.5);

    // Held up for longer than the tap's ring holds, while the application plays: lost.
    received->stallMilliseconds = 4000;
    collect(*received, 1.0);
    std::vector<Received::Hole> holes;
    {
        std::lock_guard guard(received->lock);
        holes = std::exchange(received->holes, {});
    }
    ASSERT_FALSE(holes.empty()) << "the stall lost nothing";
    for (const auto &hole : holes)
        EXPECT_EQ(hole.absent, 0u) << "a hole of " << hole.frames << " frames";

    // Quit and started again a second later: away, not lost.
    m_players.back()->stop();
    ASSERT_TRUE(eventually(
        [&] { return m_session.nodesWhere("application.name", "Radio Stream 1").empty(); }));
    QThread::msleep(1000);
    startRadio(kToneB);
    EXPECT_NEAR(level(collect(*received, 1.0), kToneB), kLevel, 0.03);
    {
        std::lock_guard guard(received->lock);
        holes = std::exchange(received->holes, {});
    }
    // This graph stops a capture that nothing links, so the time away is a hole, the longest
    // (a loaded machine may add short ones). All of it was away.
    ASSERT_FALSE(holes.empty());
    const auto away = std::max_element(holes.begin(), holes.end(),
                                       [](auto x, auto y) { return x.frames < y.frames; });
    EXPECT_EQ(away->absent, uint64_t(away->frames));
    EXPECT_GE(away->frames, int64_t(0.5 * PrivateAudioSession::kRate));
    EXPECT_LE(away->frames, int64_t(5.0 * PrivateAudioSession::kRate));
    setDefaultWorkspace(nullptr);
}
