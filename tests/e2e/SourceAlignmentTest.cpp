#include "AudioAnalysis.h"
#include "ClickAnalysis.h"
#include "EngineRig.h"
#include "PrivateAudioSession.h"

#include "support/TestUtil.h"

#include <gtest/gtest.h>

using namespace corvella;
using namespace corvella::e2e;

namespace {

constexpr const char *kPlayerNode = "corvella-alignment-clicks";
constexpr int kOneMillisecond = PrivateAudioSession::kRate / 1000;

// One player's clicks reach the recording by two paths at the same graph time: its own stream,
// recorded as the application, and a link by hand from its left port to the virtual
// microphone's right input, recorded as the microphone. In the file the application's click is
// on the left, the microphone's on the right.
class SourceAlignmentTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(m_session.start(&error)) << error.toStdString();
        m_rig = std::make_unique<EngineRig>(m_session);
        ASSERT_TRUE(m_rig->isConnected());
        ASSERT_TRUE(m_rig->forceQuantum(GetParam()));
        const QString clicks = m_session.workDir() + "/clicks.wav";
        ASSERT_TRUE(writeClickTrack(clicks, {.seconds = 60, .interval = 0.25, .leftOnly = true}));
        m_player = m_session.play({.applicationName = "Click Player",
                                   .file = clicks,
                                   .extraProperties = {QString("node.name = ") + kPlayerNode}});
        ASSERT_TRUE(m_player->started());
        ASSERT_TRUE(m_rig->link(kPlayerNode, "output_FL", PrivateAudioSession::kMicrophoneName,
                                "input_FR"));
    }

    void TearDown() override
    {
        m_rig.reset();
        m_player.reset();
        if (m_session.isRunning())
            EXPECT_TRUE(m_session.isWirePlumberAlive());
        m_session.stop();
    }

    PrivateAudioSession m_session;
    std::unique_ptr<EngineRig> m_rig;
    std::unique_ptr<TestProcess> m_player;
};

} // namespace

TEST_P(SourceAlignmentTest, AnApplicationAndAMicrophoneHearingTheSameClickCoincideInTheFile)
{
    const auto app =
        RecordingSource::app(int32_t(m_player->pid()), std::nullopt, "Click Player", true);
    const auto mic =
        RecordingSource::microphone(PrivateAudioSession::kMicrophoneName, "Test Microphone");
    // Twice: each start places the sources anew.
    for (int recording = 0; recording < 2; ++recording) {
        SCOPED_TRACE(testing::Message() << "recording " << recording);
        m_rig->start({app, mic}, /*passthrough*/ false);
        test::spinFor(std::chrono::seconds(3));
        const auto audio = decodeAudioFile(m_rig->stop());
        ASSERT_TRUE(audio);
        ASSERT_EQ(audio->channelCount, 2);
        const auto &left = audio->channels[0];
        const auto &right = audio->channels[1];
        const auto maxLag = int64_t(0.1 * audio->sampleRate);
        int measured = 0;
        for (size_t onset : clickOnsets(left, size_t(audio->sampleRate / 16))) {
            // Clicks near either end may have reached one path only.
            if (onset < size_t(audio->sampleRate / 2) ||
                onset + size_t(audio->sampleRate / 2) > left.size())
                continue;
            const auto lag = lagAround(left, right, onset, -maxLag, maxLag);
            ASSERT_TRUE(lag) << "the microphone lacks the click at frame " << onset;
            EXPECT_LE(std::abs(*lag), kOneMillisecond)
                << "the microphone is " << *lag << " frames off at frame " << onset;
            ++measured;
        }
        EXPECT_GE(measured, 5);
        EXPECT_TRUE(m_rig->errors().isEmpty()) << m_rig->errors().join("; ").toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Quanta, SourceAlignmentTest, ::testing::Values(1024, 2048),
                         [](const testing::TestParamInfo<int> &info) {
                             return "Quantum" + std::to_string(info.param);
                         });
