#include "AudioAnalysis.h"
#include "AudioSessionTest.h"
#include "ClickAnalysis.h"
#include "EngineRig.h"

#include "support/TestUtil.h"

#include <gtest/gtest.h>

using namespace corvella;
using namespace corvella::e2e;

namespace {

constexpr const char *kPlayerNode = "corvella-alignment-clicks";
constexpr int kOneMillisecond = PrivateAudioSession::kRate / 1000;
constexpr double kClickInterval = 0.25;

// One player's clicks reach the recording by two paths at the same graph time: its own stream,
// recorded as the application, and a link by hand from its left port to the virtual
// microphone's right input, recorded as the microphone. In the file the application's click is
// on the left, the microphone's on the right.
class SourceAlignmentTest : public AudioSessionTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        AudioSessionTest::SetUp();
        if (HasFatalFailure())
            return;
        installBackends();
        m_rig = std::make_unique<EngineRig>(m_session, m_hardware, m_workspace);
        ASSERT_TRUE(m_rig->forceQuantum(GetParam()));
        const QString clicks = m_session.workDir() + "/clicks.wav";
        ASSERT_TRUE(
            writeClickTrack(clicks, {.seconds = 60, .interval = kClickInterval, .leftOnly = true}));
        m_players.push_back(
            m_session.play({.applicationName = "Click Player",
                            .file = clicks,
                            .extraProperties = {QString("node.name = ") + kPlayerNode}}));
        ASSERT_TRUE(m_players.back()->started());
        ASSERT_TRUE(m_rig->link(kPlayerNode, "output_FL", PrivateAudioSession::kMicrophoneName,
                                "input_FR"));
    }

    void releaseTestObjects() override { m_rig.reset(); }

    std::unique_ptr<EngineRig> m_rig;
};

} // namespace

// Measured from half a second into each recording: the sources' first cycles are placed by
// their capture times, and both begin within that.
TEST_P(SourceAlignmentTest, AnApplicationAndAMicrophoneHearingTheSameClickCoincideInTheFile)
{
    const auto app =
        RecordingSource::app(int32_t(m_players.back()->pid()), std::nullopt, "Click Player", true);
    const auto mic =
        RecordingSource::microphone(PrivateAudioSession::kMicrophoneName, "Test Microphone");
    // Twice: each start places the sources anew.
    for (int recording = 0; recording < 2; ++recording) {
        SCOPED_TRACE(testing::Message() << "recording " << recording);
        m_rig->start({app, mic}, /*passthrough*/ false);
        test::spinFor(std::chrono::seconds(5));
        const auto audio = decodeAudioFile(m_rig->stop());
        ASSERT_TRUE(audio);
        ASSERT_EQ(audio->channelCount, 2);
        const auto &left = audio->channels[0];
        const auto &right = audio->channels[1];
        const auto maxLag = int64_t(0.1 * audio->sampleRate);
        const auto margin = size_t(audio->sampleRate / 2);
        int measured = 0;
        int lacking = 0;
        for (size_t onset : clickOnsets(left, size_t(audio->sampleRate * kClickInterval / 4))) {
            if (onset < margin || onset + margin > left.size())
                continue;
            const auto lag = lagAround(left, right, onset, -maxLag, maxLag);
            if (!lag) {
                ++lacking;
                continue;
            }
            EXPECT_LE(std::abs(*lag), kOneMillisecond)
                << "the microphone is " << *lag << " frames off at frame " << onset;
            ++measured;
        }
        // Audio that came too late for its cycle is left out and reported; anything else
        // lacking on one path is a fault.
        if (lacking > 0)
            EXPECT_FALSE(m_rig->lostAudio().isEmpty())
                << lacking << " clicks lack on the microphone with no loss reported";
        EXPECT_GE(measured, 6) << lacking << " clicks lacking, file " << audio->seconds() << " s";
        EXPECT_TRUE(m_rig->errors().isEmpty()) << m_rig->errors().join("; ").toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Quanta, SourceAlignmentTest, ::testing::Values(1024, 2048),
                         [](const testing::TestParamInfo<int> &info) {
                             return "Quantum" + std::to_string(info.param);
                         });
