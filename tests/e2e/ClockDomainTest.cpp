#include "AudioAnalysis.h"
#include "AudioSessionTest.h"
#include "Eventually.h"
#include "PrivateAudioSession.h"

#include "capture/AudioInputDeviceEnumerator.h"
#include "engine/RecordingEngine.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/pipewire/PipeWireAudioHardware.h"

#include "support/TestUtil.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <mutex>

using namespace corvella;
using namespace corvella::e2e;

// A recording of an application and a microphone on a clock of its own (ClockDomainMicrophone:
// a source driving its own cycles a little fast or slow against the clock the speakers run on,
// with a click at every real second). Whether PipeWire joins the microphone to the output's
// driver or the engine corrects the rate, the file runs on one clock: the clicks stay exactly a
// second apart, nothing inserted, nothing dropped, and the recording never fails.
//
// Under load, microphone buffers used to come a whole cycle early (a late process call left
// cycles queued and timed them a cycle late) and a late tap buffer left an unreported hole; a
// late process call now takes and times every waiting cycle, and what misses its cycle is
// reported lost, so both show here as failures again.
namespace {

constexpr const char *kClockedMicrophone = "corvella-test-clocked-microphone";
constexpr double kAppToneLevel = 0.05;
constexpr double kSeconds = 20;

struct Clock {
    const char *name;
    double ppm;
};

// Where each click begins: the first frame above `threshold` after at least half a second below.
std::vector<size_t> clickOnsets(const std::vector<float> &samples, float threshold, int rate)
{
    std::vector<size_t> onsets;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) <= threshold)
            continue;
        if (onsets.empty() || i - onsets.back() > size_t(rate / 2))
            onsets.push_back(i);
    }
    return onsets;
}

class ClockDomainTest : public AudioSessionTest, public ::testing::WithParamInterface<Clock> {
protected:
    void SetUp() override
    {
        AudioSessionTest::SetUp();
        installBackends();
    }
    void releaseTestObjects() override { m_engine.reset(); }

    std::shared_ptr<RecordingEngine> m_engine;
};

} // namespace

TEST_P(ClockDomainTest, KeepsTheClicksOfAMicrophoneOnAnotherClockExactlyOneSecondApart)
{
    m_players.push_back(m_session.startProcess(
        CORVELLA_CLOCKED_MICROPHONE, {kClockedMicrophone, QString::number(GetParam().ppm)}));
    ASSERT_TRUE(m_players.back()->started());
    ASSERT_TRUE(eventually([&] {
        return AudioInputDeviceEnumerator::deviceIDForUID(*m_hardware, kClockedMicrophone)
            .has_value();
    })) << "the clocked microphone never appeared";
    m_players.push_back(m_session.play(
        {.applicationName = "Tone", .file = m_session.toneFile(440, kAppToneLevel, 2, 120)}));
    ASSERT_TRUE(m_players.back()->started());

    RecordingEngine::Configuration configuration;
    configuration.sources = {
        RecordingSource::app(int32_t(m_players.back()->pid()), std::nullopt, "Tone", true),
        RecordingSource::microphone(kClockedMicrophone, "Clocked Microphone")};
    configuration.format = RecordingFormat::wav;
    configuration.fileURL = QUrl::fromLocalFile(m_session.workDir() + "/Clocked.wav");
    m_engine = RecordingEngine::create(configuration, {nullptr, m_hardware, m_workspace});
    std::mutex lock;
    QStringList errors;
    m_engine->setErrorHandler([&](const QString &message) {
        std::lock_guard guard(lock);
        errors << message;
    });
    test::waitFor(m_engine->start(), std::chrono::seconds(30));
    EXPECT_TRUE(m_engine->sourceFailures().empty());
    QElapsedTimer running;
    running.start();
    test::spinFor(std::chrono::milliseconds(int(kSeconds * 1000)));
    const double recorded = double(running.nsecsElapsed()) / 1e9;
    const QString path = test::waitFor(m_engine->stop(), std::chrono::seconds(30)).toLocalFile();
    const QStringList lost = m_engine->lostAudioWarnings();
    m_engine.reset();
    {
        std::lock_guard guard(lock);
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    }

    const auto audio = decodeAudioFile(path);
    ASSERT_TRUE(audio);
    EXPECT_NEAR(audio->seconds(), recorded, 0.25);
    const auto &left = audio->channels[0];
    const auto onsets = clickOnsets(left, float(0.5 * peak(left)), audio->sampleRate);
    // Every whole second of the recording has its click (the first may fall before the start).
    EXPECT_GE(onsets.size(), size_t(recorded) - 2);
    const double tolerance = 0.001 * audio->sampleRate;
    for (size_t i = 1; i < onsets.size(); ++i)
        EXPECT_NEAR(double(onsets[i] - onsets[i - 1]), audio->sampleRate, tolerance)
            << "click " << i << " at " << double(onsets[i]) / audio->sampleRate
            << " s; lost audio: " << lost.join("; ").toStdString();
    // The application's tone goes on under the clicks: no cycle left empty, unless the recording
    // says the application's audio was lost there (a tap that misses cycles on an overloaded
    // machine is padded with silence and reported). Not in the last second: the sources stop one
    // after the other, so one ends a little before the rest.
    ASSERT_GT(left.size(), size_t(audio->sampleRate));
    const std::vector<float> played(left.begin(), left.end() - audio->sampleRate);
    const auto onset = firstFrameAbove(played, 0.01f);
    ASSERT_TRUE(onset);
    const auto hole = firstSilentRun(played, *onset, size_t(audio->sampleRate / 200));
    if (hole)
        EXPECT_TRUE(lost.join('\n').contains("audio from Tone was lost"))
            << "a hole in the tone at " << double(*hole) / audio->sampleRate
            << " s that the recording does not report; lost audio: "
            << lost.join("; ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Clocks, ClockDomainTest,
                         ::testing::Values(Clock{"Fast", 2000}, Clock{"Slow", -2000}),
                         [](const auto &info) { return std::string(info.param.name); });
