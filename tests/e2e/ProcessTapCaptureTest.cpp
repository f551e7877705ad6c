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
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

using namespace corvella;
using namespace corvella::e2e;

namespace {

constexpr double kToneA = 440;
constexpr double kToneB = 660;
constexpr double kToneC = 880;
constexpr double kLevel = 0.3;

// The left channel of what a capture delivered.
struct Received {
    std::mutex lock;
    std::vector<float> left;
    int wrongFormat = 0;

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

// A test application whose sound comes from child processes: the parent, a shell script with
// a desktop entry, starts one player at once and, optionally, a second one later. Stopping the
// parent stops its players too.
constexpr const char *kParentScript = R"(#!/bin/sh
trap 'kill $first $second 2>/dev/null; exit 0' TERM INT
pw-play -P '{ application.name = "Radio Stream 1" }' "$1" &
first=$!
if [ -n "$2" ]; then
    sleep "$3" &
    wait $!
    pw-play -P '{ application.name = "Radio Stream 2" }' "$2" &
    second=$!
fi
while true; do
    sleep 1 &
    wait $!
done
)";

class ProcessTapCaptureTest : public AudioSessionTest {
protected:
    void releaseTestObjects() override
    {
        for (auto &capture : m_captures)
            capture->stop();
        m_captures.clear();
    }

    // Starts the child-process application "Radio"; returns the parent's pid.
    qint64 startRadio(double first, std::optional<double> second = {}, int secondAfter = 0)
    {
        const QString bin = m_session.workDir() + "/bin";
        QDir().mkpath(bin);
        QFile script(bin + "/corvella-radio");
        script.open(QIODevice::WriteOnly);
        script.write(kParentScript);
        script.close();
        QDir().mkpath(m_session.dataHome() + "/applications");
        QFile entry(m_session.dataHome() + "/applications/corvella-radio.desktop");
        entry.open(QIODevice::WriteOnly);
        entry.write("[Desktop Entry]\nType=Application\nName=Radio\nExec=corvella-radio\n");
        entry.close();
        QStringList args = {script.fileName(), m_session.toneFile(first, kLevel, 2, 60)};
        if (second)
            args += {m_session.toneFile(*second, kLevel, 2, 60), QString::number(secondAfter)};
        m_players.push_back(m_session.startProcess("sh", args));
        EXPECT_TRUE(m_session.waitForRunningStream("Radio Stream 1"));
        return m_players.back()->pid();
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
