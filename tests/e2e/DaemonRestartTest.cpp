#include "AudioAnalysis.h"
#include "AudioSessionTest.h"
#include "Eventually.h"

#include "capture/AudioInputDeviceEnumerator.h"
#include "engine/RecordingEngine.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/pipewire/PipeWireAudioHardware.h"
#include "platform/pipewire/PipeWireOutputDriver.h"

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <chrono>
#include <mutex>

using namespace corvella;
using namespace corvella::e2e;

// The audio service dies under a recording and comes back.
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kToneA = 440;
constexpr double kToneB = 660;
constexpr double kMicrophoneLevel = 0.25;
constexpr int kRate = PrivateAudioSession::kRate;

// An application that plays again whenever its stream ends, as players and browsers that
// reconnect to the audio service do: a shell with a desktop entry, so that a recording of it
// follows its new players.
constexpr const char *kReconnectingPlayer = R"(#!/bin/sh
trap 'kill $player 2>/dev/null; exit 0' TERM INT
while true; do
    pw-play -P '{ application.name = "Steady Radio" }' "$1" &
    player=$!
    wait $player
    sleep 0.2 &
    wait $!
done
)";

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// How long the silence that begins at `from` lasts, in frames.
size_t silenceLength(const std::vector<float> &samples, size_t from, float threshold = 1e-4f)
{
    size_t end = from;
    while (end < samples.size() && std::fabs(samples[end]) <= threshold)
        ++end;
    return end - from;
}

class DaemonRestartTest : public AudioSessionTest {
protected:
    void SetUp() override
    {
        AudioSessionTest::SetUp();
        installBackends();
    }

    void releaseTestObjects() override { m_engine.reset(); }

    void begin(const QList<RecordingSource> &sources, const QString &name,
               std::shared_ptr<OutputDriver> output = nullptr, bool hearTheMix = false)
    {
        RecordingEngine::Configuration configuration;
        configuration.sources = sources;
        configuration.passthroughEnabled = hearTheMix;
        configuration.format = RecordingFormat::wav;
        configuration.fileURL = QUrl::fromLocalFile(m_session.workDir() + "/" + name + ".wav");
        m_engine = RecordingEngine::create(configuration, {output, m_hardware, m_workspace});
        m_engine->setErrorHandler([this](const QString &message) {
            std::lock_guard guard(m_errorLock);
            m_errors << message;
        });
        test::waitFor(m_engine->start(), std::chrono::seconds(30));
    }

    QString finish()
    {
        const QUrl url = test::waitFor(m_engine->stop(), std::chrono::seconds(30));
        return url.toLocalFile();
    }

    QStringList errors()
    {
        std::lock_guard guard(m_errorLock);
        return m_errors;
    }

    // Starts the reconnecting application; returns its pid.
    qint64 startReconnectingPlayer(double frequency)
    {
        const QString bin = m_session.workDir() + "/bin";
        QDir().mkpath(bin);
        QFile script(bin + "/corvella-steady-radio");
        script.open(QIODevice::WriteOnly);
        script.write(kReconnectingPlayer);
        script.close();
        QDir().mkpath(m_session.dataHome() + "/applications");
        QFile entry(m_session.dataHome() + "/applications/corvella-steady-radio.desktop");
        entry.open(QIODevice::WriteOnly);
        entry.write("[Desktop Entry]\nType=Application\nName=Steady Radio\n"
                    "Exec=corvella-steady-radio\n");
        entry.close();
        m_players.push_back(m_session.startProcess(
            "sh", {script.fileName(), m_session.toneFile(frequency, kToneLevel, 2, 60)}));
        EXPECT_TRUE(m_session.waitForRunningStream("Steady Radio"));
        return m_players.back()->pid();
    }

    // Whether a link runs from the application's stream into the recording's tap.
    bool playerLinkedToTap() const
    {
        int player = -1, tap = -1;
        const QJsonArray graph = m_session.dump();
        for (const QJsonValue &entry : graph) {
            const QJsonObject props =
                entry.toObject().value("info").toObject().value("props").toObject();
            if (props.value("application.name").toString() == "Steady Radio")
                player = entry.toObject().value("id").toInt();
            if (props.value("node.name").toString().startsWith("corvella-tap-"))
                tap = entry.toObject().value("id").toInt();
        }
        for (const QJsonValue &entry : graph) {
            const QJsonObject info = entry.toObject().value("info").toObject();
            if (entry.toObject().value("type").toString() == "PipeWire:Interface:Link" &&
                info.value("output-node-id").toInt() == player &&
                info.value("input-node-id").toInt() == tap)
                return true;
        }
        return false;
    }

    std::shared_ptr<RecordingEngine> m_engine;
    std::mutex m_errorLock;
    QStringList m_errors;
};

enum class Source { systemAudio, application, microphone };

struct RestartCase {
    const char *name;
    Source source;
    bool hearTheMix = false; // the recorded application is muted and heard through the mix
};

class DaemonRestartDuringRecordingTest : public DaemonRestartTest,
                                         public ::testing::WithParamInterface<RestartCase> {
protected:
    // Starts what the case records playing; returns the source to record.
    RecordingSource startSource()
    {
        switch (GetParam().source) {
        case Source::systemAudio:
            startReconnectingPlayer(kToneA);
            return RecordingSource::systemAudio();
        case Source::application:
            return RecordingSource::app(int32_t(startReconnectingPlayer(kToneA)), std::nullopt,
                                        "Steady Radio", true);
        case Source::microphone:
            feedMicrophone();
            return RecordingSource::microphone(PrivateAudioSession::kMicrophoneName,
                                               "Test Microphone");
        }
        return RecordingSource::systemAudio();
    }

    // After the restart: the application plays again by itself; the microphone's feed, a
    // player of the test's own, is started again. Waits until the recording takes it in again.
    void awaitSourceAgain()
    {
        if (GetParam().source == Source::microphone) {
            feedMicrophone();
            ASSERT_TRUE(m_session.waitForRunningNode("node.name", "corvella-input",
                                                     std::chrono::seconds(20)));
            return;
        }
        ASSERT_TRUE(m_session.waitForRunningStream("Steady Radio", std::chrono::seconds(20)));
        ASSERT_TRUE(eventually([&] { return playerLinkedToTap(); }, std::chrono::seconds(20)));
    }

    void feedMicrophone()
    {
        m_players.push_back(
            m_session.feedMicrophone(m_session.toneFile(kToneA, kMicrophoneLevel, 1, 60)));
        ASSERT_TRUE(m_players.back()->started());
    }
};

} // namespace

TEST_P(DaemonRestartDuringRecordingTest, TheRecordingGoesOnWithTheAbsenceAsSilenceOfItsLength)
{
    const RecordingSource source = startSource();
    // The recording begins somewhere in the start, which can take seconds on a busy machine.
    const auto startingAt = Clock::now();
    begin({source}, QString("across-a-restart-") + GetParam().name, nullptr, GetParam().hearTheMix);
    const auto startedAt = Clock::now();
    test::spinFor(std::chrono::milliseconds(2500));
    const auto killedAt = Clock::now();
    m_session.killDaemons();
    test::spinFor(std::chrono::milliseconds(1500));
    QString error;
    ASSERT_TRUE(m_session.restartDaemons(&error)) << error.toStdString();
    const auto restartedAt = Clock::now();
    awaitSourceAgain();
    // The new stream of a muted application is muted again.
    if (GetParam().hearTheMix)
        EXPECT_TRUE(eventually([&] { return routedToOurSink(); }));
    test::spinFor(std::chrono::milliseconds(3000));
    const auto stoppedAt = Clock::now();
    const auto file = decodeAudioFile(finish());
    ASSERT_TRUE(file);

    EXPECT_TRUE(errors().isEmpty()) << errors().join("; ").toStdString();
    EXPECT_TRUE(m_engine->sourcesThatStopped().isEmpty());
    // The file is as long as the recording lasted: the absence is in it, not closed up.
    EXPECT_GT(file->seconds(), secondsBetween(startedAt, stoppedAt) - 0.4);
    EXPECT_LT(file->seconds(), secondsBetween(startingAt, stoppedAt) + 0.4);
    const std::vector<float> &left = file->channels[0];
    const double faultFrom = secondsBetween(startedAt, killedAt);
    const double faultTo = secondsBetween(startingAt, killedAt);
    const double before =
        toneAmplitude(left, kRate, kToneA, size_t(0.5 * kRate), size_t((faultFrom - 1.0) * kRate));
    EXPECT_GT(before, 0.05);
    // The source is recorded again after the restart (its level is for other tests: the session
    // manager may link the microphone's feed, a player of the test's own, to the speakers too
    // once it is back, which plays it 6 dB lower).
    const size_t end = left.size();
    EXPECT_GT(toneAmplitude(left, kRate, kToneA, end - size_t(2.0 * kRate), size_t(1.5 * kRate)),
              before / 4);
    // Where the service was away the file holds silence, and the saved recording says how long:
    // at least as long as the service was away, at most as long as the source was silent (it
    // comes back a moment after the service).
    const auto gap = firstSilentRun(left, size_t((faultFrom - 0.5) * kRate), kRate / 2);
    ASSERT_TRUE(gap);
    EXPECT_LT(double(*gap) / kRate, faultTo + 0.5);
    const double silent = double(silenceLength(left, *gap)) / kRate;
    const double away = secondsBetween(killedAt, restartedAt);
    EXPECT_GT(silent, away - 0.2);
    const QStringList warnings = m_engine->lostAudioWarnings();
    ASSERT_FALSE(warnings.isEmpty());
    const auto said = QRegularExpression("^([0-9.]+) s of audio was missing at ([0-9]+):([0-9]+) "
                                         "while the audio service restarted")
                          .match(warnings.first());
    ASSERT_TRUE(said.hasMatch()) << warnings.join("; ").toStdString();
    EXPECT_GT(said.captured(1).toDouble(), away - 0.3) << warnings.first().toStdString();
    EXPECT_LT(said.captured(1).toDouble(), silent + 0.3) << warnings.first().toStdString();
    const int saidAt = said.captured(2).toInt() * 60 + said.captured(3).toInt();
    EXPECT_GE(saidAt, int(faultFrom) - 1);
    EXPECT_LE(saidAt, int(faultTo) + 1);
}

INSTANTIATE_TEST_SUITE_P(Sources, DaemonRestartDuringRecordingTest,
                         ::testing::Values(RestartCase{"SystemAudio", Source::systemAudio},
                                           RestartCase{"OneApplication", Source::application},
                                           RestartCase{"OneApplicationHeardThroughTheMix",
                                                       Source::application, true},
                                           RestartCase{"Microphone", Source::microphone}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DaemonRestartTest, ARecordingTheServiceDoesNotComeBackForEndsClearlyWithItsFileComplete)
{
    play("Tone A", kToneA);
    begin({RecordingSource::systemAudio()}, "before-the-fault",
          std::make_shared<PipeWireOutputDriver>(m_hardware, std::chrono::seconds(3)));
    test::spinFor(std::chrono::milliseconds(2500));
    const uint64_t mixedBeforeFault = m_engine->mixedBufferCount();
    m_session.killDaemons();

    // Past the bound the recording cannot go on: it says so, and what it had is kept.
    EXPECT_TRUE(eventually([&] { return !errors().isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(errors().join(' ').contains("audio service")) << errors().join("; ").toStdString();
    const auto file = decodeAudioFile(finish());
    ASSERT_TRUE(file);
    const double faultAt = double(mixedBeforeFault * RecordingEngine::kMixTapFrames) / kRate;
    EXPECT_GE(file->seconds(), faultAt - 0.1);
    // The tone is there up to the fault (its exact level is for other tests).
    EXPECT_GT(toneAmplitude(file->channels[0], file->sampleRate, kToneA, 24000,
                            size_t((faultAt - 0.6) * file->sampleRate)),
              kToneLevel / 2);
    EXPECT_TRUE(m_engine->lostAudioWarnings().join(' ').contains("did not come back"))
        << m_engine->lostAudioWarnings().join("; ").toStdString();
    m_engine.reset();

    // The lists come back by themselves and a new recording works.
    QString error;
    ASSERT_TRUE(m_session.restartDaemons(&error)) << error.toStdString();
    ASSERT_TRUE(eventually([&] {
        return m_hardware->isConnected() &&
               AudioInputDeviceEnumerator::inputDevices(*m_hardware).size() == 1;
    }));
    m_players.clear();
    play("Tone B", kToneB);
    begin({RecordingSource::systemAudio()}, "after-the-restart");
    test::spinFor(std::chrono::milliseconds(3000));
    const auto second = decodeAudioFile(finish());
    ASSERT_TRUE(second);
    // From its second second on: a busy machine may link the tap a moment after the start.
    EXPECT_GT(toneAmplitude(second->channels[0], second->sampleRate, kToneB, 48000),
              kToneLevel / 2);
}

TEST_F(DaemonRestartTest, AMicrophoneThatDoesNotComeBackIsNamedAsStoppedAndTheRestGoesOn)
{
    startReconnectingPlayer(kToneA);
    // A headset made by a client of the service: it goes with the service and does not return.
    auto headset = m_session.startProcess(
        "pw-cli", {"-m", "create-node", "adapter",
                   "{ factory.name = support.null-audio-sink node.name = corvella-test-headset "
                   "node.description = \"Test Headset\" media.class = Audio/Source/Virtual "
                   "audio.position = [ FL FR ] object.linger = false }"});
    ASSERT_TRUE(eventually(
        [&] { return AudioInputDeviceEnumerator::inputDevices(*m_hardware).size() == 2; }));
    const auto startingAt = Clock::now();
    begin({RecordingSource::systemAudio(),
           RecordingSource::microphone("corvella-test-headset", "Test Headset")},
          "without-the-headset");
    const auto startedAt = Clock::now();
    test::spinFor(std::chrono::milliseconds(2500));
    const auto killedAt = Clock::now();
    m_session.killDaemons();
    test::spinFor(std::chrono::milliseconds(1000));
    QString error;
    ASSERT_TRUE(m_session.restartDaemons(&error)) << error.toStdString();
    ASSERT_TRUE(m_session.waitForRunningStream("Steady Radio", std::chrono::seconds(20)));
    ASSERT_TRUE(eventually([&] { return playerLinkedToTap(); }, std::chrono::seconds(20)));
    test::spinFor(std::chrono::milliseconds(2500));
    const auto file = decodeAudioFile(finish());
    ASSERT_TRUE(file);

    EXPECT_TRUE(errors().isEmpty()) << errors().join("; ").toStdString();
    const auto stopped = m_engine->sourcesThatStopped();
    ASSERT_EQ(stopped.size(), 1);
    EXPECT_EQ(stopped.first().first.name, "Test Headset");
    const double stoppedAt = double(stopped.first().second.count()) / 1000;
    EXPECT_GT(stoppedAt, secondsBetween(startedAt, killedAt) - 1.0);
    EXPECT_LT(stoppedAt, secondsBetween(startingAt, killedAt) + 0.5);
    const std::vector<float> &left = file->channels[0];
    EXPECT_GT(
        toneAmplitude(left, kRate, kToneA, left.size() - size_t(2.0 * kRate), size_t(1.5 * kRate)),
        kToneLevel / 2);
}

namespace {

// The microphone is unplugged during a recording and plugged back in: its node goes, and a new
// one of the same name comes, perhaps in another format.
struct ReplugCase {
    const char *name;
    const char *format; // the plugged-back device's properties
};

class MicrophoneUnplugTest : public DaemonRestartTest {
protected:
    void feedMicrophone()
    {
        m_players.push_back(
            m_session.feedMicrophone(m_session.toneFile(kToneB, kMicrophoneLevel, 1, 60)));
        ASSERT_TRUE(m_players.back()->started());
    }

    size_t inputDeviceCount() const
    {
        return AudioInputDeviceEnumerator::inputDevices(*m_hardware).size();
    }

    void unplugMicrophone()
    {
        const QString id = nodeIDNamed(PrivateAudioSession::kMicrophoneName);
        ASSERT_FALSE(id.isEmpty());
        m_session.runTool("pw-cli", {"destroy", id});
        ASSERT_TRUE(eventually([&] { return inputDeviceCount() == 0; }));
    }

    // The device is back as long as the returned process lives.
    std::unique_ptr<TestProcess> plugMicrophoneIn(const QString &format)
    {
        auto device = m_session.startProcess(
            "pw-cli",
            {"-m", "create-node", "adapter",
             QString("{ factory.name = support.null-audio-sink node.name = %1 "
                     "node.description = \"Test Microphone\" media.class = Audio/Source/Virtual "
                     "%2 object.linger = false }")
                 .arg(PrivateAudioSession::kMicrophoneName, format)});
        EXPECT_TRUE(eventually([&] { return inputDeviceCount() == 1; }));
        return device;
    }

    QList<RecordingSource> applicationAndMicrophone(const TestProcess &player) const
    {
        return {
            RecordingSource::app(int32_t(player.pid()), std::nullopt, "Tone Studio", true),
            RecordingSource::microphone(PrivateAudioSession::kMicrophoneName, "Test Microphone")};
    }
};

class MicrophoneReplugTest : public MicrophoneUnplugTest,
                             public ::testing::WithParamInterface<ReplugCase> {};

} // namespace

TEST_P(MicrophoneReplugTest, AMicrophonePluggedBackInIsRecordedAgainAfterSilenceOfItsAbsence)
{
    const TestProcess &player = play("Tone Studio", kToneA);
    feedMicrophone();
    const auto startingAt = Clock::now();
    begin(applicationAndMicrophone(player), QString("replugged-") + GetParam().name);
    const auto startedAt = Clock::now();
    test::spinFor(std::chrono::milliseconds(2500));
    const auto unpluggingAt = Clock::now();
    unplugMicrophone();
    const auto unpluggedAt = Clock::now();
    test::spinFor(std::chrono::milliseconds(3000));
    const auto pluggingAt = Clock::now();
    const auto device = plugMicrophoneIn(GetParam().format);
    feedMicrophone();
    const auto fedAt = Clock::now();
    EXPECT_TRUE(
        m_session.waitForRunningNode("node.name", "corvella-input", std::chrono::seconds(20)));
    test::spinFor(std::chrono::milliseconds(3000));
    const auto file = decodeAudioFile(finish());
    ASSERT_TRUE(file);

    EXPECT_TRUE(errors().isEmpty()) << errors().join("; ").toStdString();
    EXPECT_TRUE(m_engine->sourcesThatStopped().isEmpty());
    const std::vector<float> &left = file->channels[0];
    const auto at = [&](Clock::time_point when, Clock::time_point since) {
        return size_t(secondsBetween(since, when) * kRate);
    };
    // The microphone before it went and after it came back; nothing of it in between, while
    // the application goes on all through.
    const double before = toneAmplitude(left, kRate, kToneB, size_t(0.5 * kRate),
                                        at(unpluggingAt, startedAt) - size_t(1.0 * kRate));
    EXPECT_GT(before, kMicrophoneLevel / 4);
    EXPECT_GT(
        toneAmplitude(left, kRate, kToneB, left.size() - size_t(2.0 * kRate), size_t(1.5 * kRate)),
        before / 4);
    const size_t awayFrom = at(unpluggedAt, startingAt) + size_t(0.3 * kRate);
    const size_t awayTo = at(pluggingAt, startedAt) - size_t(0.3 * kRate);
    ASSERT_LT(awayFrom + kRate / 2, awayTo);
    EXPECT_LT(toneAmplitude(left, kRate, kToneB, awayFrom, awayTo - awayFrom), before / 30);
    EXPECT_GT(toneAmplitude(left, kRate, kToneA, awayFrom, awayTo - awayFrom), kToneLevel / 2);
    EXPECT_GT(
        toneAmplitude(left, kRate, kToneA, left.size() - size_t(2.0 * kRate), size_t(1.5 * kRate)),
        kToneLevel / 2);
    // The saved recording says how long the microphone was away, and from when.
    const QStringList warnings = m_engine->lostAudioWarnings();
    const QRegularExpression lost(
        "^([0-9.]+) s of audio from Test Microphone was lost (at|in [0-9]+ "
        "places, the first at) ([0-9]+):([0-9]+)");
    QRegularExpressionMatch match;
    for (const QString &line : warnings)
        if (const auto m = lost.match(line); m.hasMatch())
            match = m;
    ASSERT_TRUE(match.hasMatch()) << warnings.join("; ").toStdString();
    const double seconds = match.captured(1).toDouble();
    EXPECT_GT(seconds, secondsBetween(unpluggedAt, pluggingAt) - 0.3) << seconds;
    EXPECT_LT(seconds, secondsBetween(unpluggingAt, fedAt) + 0.5) << seconds;
    const int saidAt = match.captured(3).toInt() * 60 + match.captured(4).toInt();
    // Of several places the first is told, which may be a moment lost at the start.
    if (match.captured(2) == "at")
        EXPECT_GE(saidAt, int(secondsBetween(startedAt, unpluggingAt)) - 1);
    EXPECT_LE(saidAt, int(secondsBetween(startingAt, unpluggedAt)) + 1);
}

INSTANTIATE_TEST_SUITE_P(Devices, MicrophoneReplugTest,
                         ::testing::Values(ReplugCase{"AsItWas", "audio.position = [ FL FR ]"},
                                           ReplugCase{"InMono", "audio.channels = 1 "
                                                                "audio.position = [ MONO ]"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MicrophoneUnplugTest, AMicrophoneUnpluggedForGoodIsNamedAsStoppedWhereItWent)
{
    const TestProcess &player = play("Tone Studio", kToneA);
    feedMicrophone();
    const auto startingAt = Clock::now();
    begin(applicationAndMicrophone(player), "unplugged");
    const auto startedAt = Clock::now();
    test::spinFor(std::chrono::milliseconds(2500));
    const auto unpluggingAt = Clock::now();
    unplugMicrophone();
    test::spinFor(std::chrono::milliseconds(3000));
    const auto file = decodeAudioFile(finish());
    ASSERT_TRUE(file);

    EXPECT_TRUE(errors().isEmpty()) << errors().join("; ").toStdString();
    const auto stopped = m_engine->sourcesThatStopped();
    ASSERT_EQ(stopped.size(), 1);
    EXPECT_EQ(stopped.first().first.name, "Test Microphone");
    const double stoppedAt = double(stopped.first().second.count()) / 1000;
    EXPECT_GT(stoppedAt, secondsBetween(startedAt, unpluggingAt) - 1.0);
    EXPECT_LT(stoppedAt, secondsBetween(startingAt, unpluggingAt) + 0.5);
    // What never came back is not told as lost on top; the application goes on.
    EXPECT_FALSE(m_engine->lostAudioWarnings().join(' ').contains("Test Microphone was lost"))
        << m_engine->lostAudioWarnings().join("; ").toStdString();
    const std::vector<float> &left = file->channels[0];
    EXPECT_GT(
        toneAmplitude(left, kRate, kToneA, left.size() - size_t(2.0 * kRate), size_t(1.5 * kRate)),
        kToneLevel / 2);
}
