/*
 * Runs the private session against real audio, once in each direction: a tone played to the
 * speakers and recorded from their monitor, and a tone fed to the microphone and recorded with
 * `pw-record`. Both tests stop the recorder before the tone's source, then decode the WAV file and
 * measure the amplitude at the tone's frequency.
 */
#include "PrivateAudioSession.h"
#include "AudioAnalysis.h"

#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using namespace corvella::e2e;

namespace {

bool processExists(qint64 pid)
{
    // Signal 0 delivers nothing and only checks the target. Zero and negative pids address process
    // groups, so they are ruled out first.
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

} // namespace

TEST(PrivateAudioSession, PlaysATestApplicationToTheSpeakersAndStopsEverythingItStarted)
{
    PrivateAudioSession session;
    QString error;
    ASSERT_TRUE(session.start(&error)) << error.toStdString();
    // Qt keeps group permissions in the 0x0070 bits and those of others in 0x0007, so neither may
    // have access.
    EXPECT_EQ(QFileInfo(session.runtimeDir()).permissions() & 0x0077, 0);
    EXPECT_EQ(session.nodesWhere("node.name", PrivateAudioSession::kSpeakersName).size(), 1u);
    EXPECT_EQ(session.nodesWhere("media.class", "Audio/Source/Virtual").size(), 1u);

    auto player =
        session.play({.applicationName = "Tone A", .file = session.toneFile(440, 0.5, 2, 20)});
    ASSERT_TRUE(player->started());
    const QString monitorFile = session.workDir() + "/monitor.wav";
    auto recorder = session.recordSpeakers(monitorFile);
    QThread::sleep(2);
    recorder->stop();
    player->stop();
    EXPECT_TRUE(session.isWirePlumberAlive());

    const auto audio = decodeAudioFile(monitorFile);
    ASSERT_TRUE(audio);
    ASSERT_GE(audio->seconds(), 1.0);
    // Skips the first quarter second, 12000 samples at 48000 Hz, so the start of the recording
    // does not affect the level.
    const size_t from = size_t(audio->sampleRate) / 4;
    EXPECT_NEAR(toneAmplitude(audio->channels[0], audio->sampleRate, 440, from), 0.5, 0.05);
    EXPECT_LT(toneAmplitude(audio->channels[0], audio->sampleRate, 660, from), 0.005);

    const qint64 playerPid = player->pid();
    session.stop();
    EXPECT_FALSE(processExists(playerPid));
    EXPECT_FALSE(session.isWirePlumberAlive());
    EXPECT_FALSE(session.isPipeWireAlive());
}

TEST(PrivateAudioSession, FeedsTheVirtualMicrophoneWithATone)
{
    PrivateAudioSession session;
    QString error;
    ASSERT_TRUE(session.start(&error)) << error.toStdString();
    auto feeder = session.feedMicrophone(session.toneFile(1000, 0.25, 1, 20));
    ASSERT_TRUE(feeder->started());

    const QString path = session.workDir() + "/microphone.wav";
    auto recorder =
        session.startProcess("pw-record", {"--target", PrivateAudioSession::kMicrophoneName, "-P",
                                           "{ application.name = \"Microphone Check\" }", path});
    // The two seconds below count only once the recording stream runs.
    ASSERT_TRUE(session.waitForRunningStream("Microphone Check"));
    QThread::sleep(2);
    recorder->stop();
    feeder->stop();
    EXPECT_TRUE(session.isWirePlumberAlive());

    const auto audio = decodeAudioFile(path);
    ASSERT_TRUE(audio);
    const size_t from = size_t(audio->sampleRate) / 2;
    for (const auto &channel : audio->channels)
        EXPECT_NEAR(toneAmplitude(channel, audio->sampleRate, 1000, from), 0.25, 0.03);
}
