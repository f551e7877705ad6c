#include "AudioAnalysis.h"
#include "AudioSessionTest.h"
#include "Eventually.h"
#include "PrivateAudioSession.h"

#include "audio/AudioDrivers.h"
#include "capture/AudioInputDeviceEnumerator.h"
#include "engine/RecordingEngine.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/pipewire/PipeWireAudioHardware.h"
#include "platform/pipewire/PipeWireInputDriver.h"
#include "platform/pipewire/PipeWireOutputDriver.h"

#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

using namespace corvella;
using namespace corvella::e2e;

namespace {

constexpr double kToneA = 440;
constexpr double kToneB = 660;
constexpr double kMicTone = 1000;
constexpr double kLevel = 0.3;

// Levels of a decoded recording, measured on the left channel between `from` and `to` seconds.
struct Measured {
    DecodedAudio audio;

    double level(double frequency, double from = 0.5, double to = 0) const
    {
        const size_t start = size_t(from * audio.sampleRate);
        const size_t end = to > 0 ? size_t(to * audio.sampleRate) : audio.frameCount();
        return toneAmplitude(audio.channels[0], audio.sampleRate, frequency, start,
                             end > start ? end - start : 0);
    }

    // Where the steady tone, once it has begun, stops for 5 ms or more (a lost or late cycle
    // leaves a whole quantum of silence); absent when it never does.
    std::optional<double> holeInTone() const
    {
        if (audio.channels.empty())
            return std::nullopt;
        const auto onset = firstFrameAbove(audio.channels[0], 0.01f);
        if (!onset)
            return 0.0;
        const auto hole = firstSilentRun(audio.channels[0], *onset, size_t(audio.sampleRate / 200));
        return hole ? std::optional(double(*hole) / audio.sampleRate) : std::nullopt;
    }
};

class RecordingEndToEndTest : public AudioSessionTest {
protected:
    void SetUp() override
    {
        AudioSessionTest::SetUp();
        installBackends();
    }

    void releaseTestObjects() override { m_engine.reset(); }

    RecordingSource appSource(const TestProcess &player, const QString &name)
    {
        return RecordingSource::app(int32_t(player.pid()), std::nullopt, name, true);
    }

    RecordingSource micSource()
    {
        return RecordingSource::microphone(PrivateAudioSession::kMicrophoneName, "Test Microphone");
    }

    // Records for `seconds` (calling `during` half-way) and returns the file.
    QString record(QList<RecordingSource> sources, RecordingFormat format, double seconds,
                   QHash<QString, float> volumes = {}, bool passthrough = false,
                   const std::function<void()> &during = {})
    {
        begin(std::move(sources), format, std::move(volumes), passthrough);
        test::spinFor(std::chrono::milliseconds(int(seconds * 500)));
        if (during)
            during();
        test::spinFor(std::chrono::milliseconds(int(seconds * 500)));
        QString path = finish();
        m_engine.reset();
        return path;
    }

    void begin(QList<RecordingSource> sources, RecordingFormat format,
               QHash<QString, float> volumes = {}, bool passthrough = false)
    {
        RecordingEngine::Configuration configuration;
        configuration.sources = std::move(sources);
        configuration.volumes = std::move(volumes);
        configuration.passthroughEnabled = passthrough;
        configuration.format = format;
        configuration.fileURL = QUrl::fromLocalFile(
            m_session.workDir() +
            QString("/Recording %1.%2").arg(++m_recordings).arg(rawValue(format)));
        m_engine = RecordingEngine::create(configuration, {nullptr, m_hardware, m_workspace});
        m_engine->setErrorHandler([this](const QString &message) {
            std::lock_guard guard(m_errorLock);
            m_errors << message;
        });
        test::waitFor(m_engine->start(), std::chrono::seconds(30));
        m_running.start();
        EXPECT_TRUE(m_engine->sourceFailures().empty());
        // Our private objects never show up as microphones.
        for (const auto &device : AudioInputDeviceEnumerator::inputDevices(*m_hardware))
            EXPECT_EQ(device.uid, PrivateAudioSession::kMicrophoneName);
    }

    // Stops the recording begun last and returns its file; the engine stays for questions.
    QString finish()
    {
        m_lastRecordingSeconds = double(m_running.nsecsElapsed()) / 1e9;
        const QUrl url = test::waitFor(m_engine->stop(), std::chrono::seconds(30));
        keepCopy(url.toLocalFile());
        return url.toLocalFile();
    }

    // CORVELLA_E2E_KEEP names a folder that receives a copy of every recording, to look at a
    // failing one after its private session is gone.
    void keepCopy(const QString &path)
    {
        const QString folder = qEnvironmentVariable("CORVELLA_E2E_KEEP");
        if (folder.isEmpty() || path.isEmpty())
            return;
        QDir().mkpath(folder);
        const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString name = QString("%1-%2-%3-%4")
                                 .arg(test ? test->name() : "recording")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(m_recordings)
                                 .arg(QFileInfo(path).fileName());
        QFile::copy(path, folder + "/" + name);
    }

    Measured decode(const QString &path)
    {
        auto audio = decodeAudioFile(path);
        EXPECT_TRUE(audio) << path.toStdString();
        return Measured{audio ? *audio : DecodedAudio{}};
    }

    QStringList errors()
    {
        std::lock_guard guard(m_errorLock);
        return m_errors;
    }

    std::shared_ptr<RecordingEngine> m_engine;
    std::mutex m_errorLock;
    QStringList m_errors;
    int m_recordings = 0;
    QElapsedTimer m_running;
    // From the end of `start` to the call of `stop` in the last `record`.
    double m_lastRecordingSeconds = 0;
};

} // namespace

TEST_F(RecordingEndToEndTest, RecordsSystemAudioWithBothApplications)
{
    play("Tone A", kToneA);
    play("Tone B", kToneB);
    const auto file = decode(record({RecordingSource::systemAudio()}, RecordingFormat::wav, 3));
    EXPECT_GE(file.audio.seconds(), 2.5);
    EXPECT_NEAR(file.level(kToneA), kLevel, 0.03);
    EXPECT_NEAR(file.level(kToneB), kLevel, 0.03);
    EXPECT_TRUE(errors().isEmpty()) << errors().join("; ").toStdString();
}

TEST_F(RecordingEndToEndTest, DoesNotRecordThePlayedBackMixASecondTime)
{
    play("Tone A", kToneA);
    const auto file = decode(record({RecordingSource::systemAudio()}, RecordingFormat::wav, 4, {},
                                    /*passthrough*/ true));
    // An echo of the mix would add up: the level would be higher, and rise over time.
    const double early = file.level(kToneA, 0.5, 1.5);
    const double late = file.level(kToneA, 2.5, 3.5);
    EXPECT_NEAR(early, kLevel, 0.03);
    EXPECT_NEAR(late, kLevel, 0.03);
}

TEST_F(RecordingEndToEndTest, RecordsOneApplicationAmongTwo)
{
    auto &a = play("Tone A", kToneA);
    play("Tone B", kToneB);
    const auto file = decode(record({appSource(a, "Tone A")}, RecordingFormat::wav, 3));
    EXPECT_NEAR(file.level(kToneA), kLevel, 0.03);
    EXPECT_EQ(file.holeInTone(), std::nullopt);
    EXPECT_LT(decibels(file.level(kToneB) / kLevel), -60.0);
}

TEST_F(RecordingEndToEndTest, MixesAMicrophoneAndAnApplicationAtTheirVolumes)
{
    auto &a = play("Tone A", kToneA);
    m_players.push_back(m_session.feedMicrophone(m_session.toneFile(kMicTone, 0.25, 1, 60)));
    const auto app = appSource(a, "Tone A");
    const auto mic = micSource();
    const auto file =
        decode(record({app, mic}, RecordingFormat::wav, 4, {{app.id, 1.25f}, {mic.id, 0.5f}}));
    EXPECT_NEAR(decibels(file.level(kToneA, 1.0) / (kLevel * 1.25)), 0.0, 0.5);
    EXPECT_NEAR(decibels(file.level(kMicTone, 1.0) / (0.25 * 0.5)), 0.0, 0.5);
}

TEST_F(RecordingEndToEndTest, PlaysTheMixInsteadOfTheTappedApplicationAndGivesItBackAfterwards)
{
    auto &a = play("Tone A", kToneA);
    const auto app = appSource(a, "Tone A");
    const QString monitor = m_session.workDir() + "/speakers.wav";
    std::unique_ptr<TestProcess> recorder;
    record({app}, RecordingFormat::wav, 4, {{app.id, 0.5f}}, /*passthrough*/ true, [&] {
        recorder = m_session.recordSpeakers(monitor);
        QThread::msleep(1200);
        recorder->stop();
    });
    // The speakers carried the mix (the application at half volume), not its own stream.
    const auto speakers = decode(monitor);
    EXPECT_NEAR(toneAmplitude(speakers.audio.channels[0], speakers.audio.sampleRate, kToneA, 4800),
                kLevel * 0.5, 0.03);

    QThread::msleep(500);
    const QString after = m_session.workDir() + "/after.wav";
    recorder = m_session.recordSpeakers(after);
    QThread::msleep(1200);
    recorder->stop();
    const auto afterwards = decode(after);
    EXPECT_NEAR(
        toneAmplitude(afterwards.audio.channels[0], afterwards.audio.sampleRate, kToneA, 4800),
        kLevel, 0.03);
}

TEST_F(RecordingEndToEndTest, KeepsRecordingWhenTheApplicationQuits)
{
    auto &a = play("Tone A", kToneA);
    auto &b = play("Tone B", kToneB);
    const auto path = record({RecordingSource::systemAudio()}, RecordingFormat::wav, 4, {}, false,
                             [&] { a.stop(); });
    const auto file = decode(path);
    EXPECT_GE(file.audio.seconds(), 3.5);
    EXPECT_NEAR(file.level(kToneA, 0.3, 1.5), kLevel, 0.03);
    EXPECT_NEAR(file.level(kToneB, 0.3), kLevel, 0.03);
    EXPECT_LT(file.level(kToneA, 3.0), 0.003);
    (void)b;
}

// An application that quits and is started again was away, not lost: the time it was away is
// silence at its place in the file, the sound after it at its own time, and it is not reported.
// Its players ask for the graph's own quantum, so that their coming and going does not change it.
TEST_F(RecordingEndToEndTest, AnApplicationAwayBetweenQuitAndRelaunchIsSilenceAndNotLost)
{
    const qint64 first = startRadio(kToneA, {}, 0, "1024");
    begin({RecordingSource::app(int32_t(first), std::nullopt, "Radio", true)},
          RecordingFormat::wav);
    const auto now = [&] { return double(m_running.nsecsElapsed()) / 1e9; };
    test::spinFor(std::chrono::milliseconds(1500));
    const double quitFrom = now();
    m_players.back()->stop();
    ASSERT_TRUE(eventually(
        [&] { return m_session.nodesWhere("application.name", "Radio Stream 1").empty(); }));
    const double quitTo = now();
    test::spinFor(std::chrono::milliseconds(2000));
    const double relaunchFrom = now();
    startRadio(kToneB, {}, 0, "1024");
    const double relaunchTo = now();
    test::spinFor(std::chrono::milliseconds(1500));
    const auto file = decode(finish());

    EXPECT_TRUE(errors().isEmpty()) << errors().join("; ").toStdString();
    // The test times its own calls, each a hop or two away from what the engine and the players
    // do: a tenth of a second either way on two loaded cores.
    constexpr double kSlack = 0.15;
    EXPECT_NEAR(file.audio.seconds(), m_lastRecordingSeconds, kSlack);
    const auto &left = file.audio.channels.at(0);
    const double rate = file.audio.sampleRate;
    const auto onset = firstFrameAbove(left, 0.01f);
    ASSERT_TRUE(onset.has_value());
    // The silences of 5 ms or more within the sound: the longest is the time away, the others
    // holes (a loaded machine's, which the speakers have too, or audio lost on the way).
    std::vector<std::pair<size_t, size_t>> silences;
    for (auto from = firstSilentRun(left, *onset, size_t(rate / 200)); from;) {
        const std::vector<float> rest(left.begin() + long(*from), left.end());
        const auto sound = firstFrameAbove(rest, 0.01f);
        if (!sound)
            break;
        silences.emplace_back(*from, *from + *sound);
        from = firstSilentRun(left, *from + *sound, size_t(rate / 200));
    }
    ASSERT_FALSE(silences.empty()) << "no silence after the quit, or no sound after the relaunch";
    const auto away = std::max_element(silences.begin(), silences.end(), [](auto x, auto y) {
        return x.second - x.first < y.second - y.first;
    });
    const double endsAt = double(away->first) / rate;
    const double backAt = double(away->second) / rate;
    EXPECT_GE(endsAt, quitFrom - kSlack);
    EXPECT_LE(endsAt, quitTo + kSlack);
    EXPECT_GE(backAt, relaunchFrom - kSlack);
    EXPECT_LE(backAt, relaunchTo + kSlack);
    EXPECT_LT(peak(left, away->first, away->second - away->first), 0.003)
        << "sound while the application was away";
    // Nothing of the time away is reported: what is lost is at most the holes in the sound.
    double holes = 0;
    for (auto it = silences.begin(); it != silences.end(); ++it)
        holes += it == away ? 0 : double(it->second - it->first) / rate;
    EXPECT_LE(m_engine->lostAudio()->lostSeconds("Radio"), holes + 0.05)
        << m_engine->lostAudioWarnings().join("; ").toStdString();
    // Before the time away the first player's tone, after it the second's, each at its level
    // where it sounds (measured in the longest stretch between holes).
    const auto longestSound = [&](size_t from, size_t to) {
        std::pair<size_t, size_t> longest{from, from};
        size_t start = from;
        for (const auto &[silent, sound] : silences) {
            if (silent >= from && sound <= to) {
                if (silent - start > longest.second - longest.first)
                    longest = {start, silent};
                start = sound;
            }
        }
        if (to - start > longest.second - longest.first)
            longest = {start, to};
        return std::pair{double(longest.first) / rate + 0.01, double(longest.second) / rate - 0.01};
    };
    const auto [beforeFrom, beforeTo] = longestSound(*onset, away->first);
    ASSERT_GT(beforeTo - beforeFrom, 0.2);
    EXPECT_NEAR(file.level(kToneA, beforeFrom, beforeTo), kLevel, 0.03);
    EXPECT_LT(file.level(kToneB, beforeFrom, beforeTo), 0.003);
    const auto [afterFrom, afterTo] = longestSound(away->second, left.size());
    ASSERT_GT(afterTo - afterFrom, 0.2);
    EXPECT_NEAR(file.level(kToneB, afterFrom, afterTo), kLevel, 0.03);
    EXPECT_LT(file.level(kToneA, afterFrom, afterTo), 0.003);
}

TEST_F(RecordingEndToEndTest, KeepsRecordingWhenTheMicrophoneGoesAway)
{
    auto feed = m_session.feedMicrophone(m_session.toneFile(kMicTone, 0.25, 1, 60));
    auto &a = play("Tone A", kToneA);
    const auto app = appSource(a, "Tone A");
    const auto path = record({app, micSource()}, RecordingFormat::wav, 4, {}, false, [&] {
        // The microphone's device is taken away: its stream ends, the recording goes on.
        const auto nodes = m_session.nodesWhere("node.name", PrivateAudioSession::kMicrophoneName);
        ASSERT_EQ(nodes.size(), 1u);
        m_session.runTool("pw-cli", {"destroy", QString::number(nodes[0].value("id").toInt())});
        EXPECT_TRUE(eventually([&] {
            return m_session.nodesWhere("node.name", PrivateAudioSession::kMicrophoneName).empty();
        }));
    });
    const auto file = decode(path);
    EXPECT_GE(file.audio.seconds(), 3.5);
    EXPECT_NEAR(file.level(kToneA, 2.5), kLevel, 0.03);
    feed->stop();
}

TEST_F(RecordingEndToEndTest, NamesTheApplicationWhoseCaptureFailedAndRecordsTheRest)
{
    auto &a = play("Tone A", kToneA);
    m_players.push_back(m_session.feedMicrophone(m_session.toneFile(kMicTone, 0.25, 1, 60)));
    const auto app = appSource(a, "Tone A");
    const auto mic = micSource();
    begin({app, mic}, RecordingFormat::wav, {}, /*passthrough*/ true);
    ASSERT_TRUE(eventually([&] { return routedToOurSink(); }));
    test::spinFor(std::chrono::milliseconds(2000));

    // The daemon takes the application's capture node away.
    const QString tapNode = nodeIDNamed("corvella-tap-");
    ASSERT_FALSE(tapNode.isEmpty());
    const uint64_t mixedBefore = m_engine->mixedBufferCount();
    m_session.runTool("pw-cli", {"destroy", tapNode});
    // What it moved goes back at once. The recording ends half a second of mix later: too
    // soon for the application to count as stopped by its silence alone.
    EXPECT_TRUE(eventually([&] { return !routedToOurSink(); }))
        << "the stream stayed in our private sink";
    EXPECT_TRUE(eventually([&] { return m_engine->mixedBufferCount() >= mixedBefore + 6; }));
    const auto file = decode(finish());

    const auto stopped = m_engine->sourcesThatStopped();
    ASSERT_EQ(stopped.size(), 1);
    EXPECT_EQ(stopped[0].first.id, app.id);
    EXPECT_TRUE(m_engine->sourcesWithoutAudio().isEmpty());
    EXPECT_TRUE(errors().isEmpty()) << errors().join("; ").toStdString();
    // The rest went on: the application until it was lost, the microphone to the end.
    const double lostAt = double(stopped[0].second.count()) / 1000;
    EXPECT_GE(lostAt, 1.5);
    EXPECT_GE(file.audio.seconds(), lostAt + 0.4);
    EXPECT_NEAR(file.level(kToneA, 0.5, lostAt - 0.3), kLevel, 0.03);
    EXPECT_NEAR(file.level(kMicTone, lostAt + 0.3), 0.25, 0.03);
}

TEST_F(RecordingEndToEndTest, RestartsOnANewDefaultSinkAndGoesOnRecording)
{
    play("Tone A", kToneA);
    auto headphones = m_session.addSink("corvella-test-headphones", "Test Headphones");
    const auto path =
        record({RecordingSource::systemAudio()}, RecordingFormat::wav, 5, {}, false, [&] {
            ASSERT_TRUE(m_session.setDefaultSink("corvella-test-headphones"));
            // The engine restarted its output on the new default sink.
            EXPECT_TRUE(eventually([&] {
                return m_session.runTool("pw-link", {"-l"})
                    .contains("corvella-output:output_FL\n  |-> "
                              "corvella-test-headphones:playback_FL");
            }));
        });
    const auto file = decode(path);
    EXPECT_GE(file.audio.seconds(), 4.0);
    EXPECT_NEAR(file.level(kToneA, 0.5, 2.0), kLevel, 0.03);
    EXPECT_NEAR(file.level(kToneA, 3.5), kLevel, 0.05);
    EXPECT_TRUE(errors().isEmpty()) << errors().join("; ").toStdString();
}

TEST_F(RecordingEndToEndTest, WritesEachFormatAsItsContainerAndCodecSay)
{
    play("Tone A", kToneA);
    struct Case {
        RecordingFormat format;
        QString codec;
        QString container;
    };
    const Case cases[] = {
        {RecordingFormat::m4a, "aac", "mov,mp4,m4a,3gp,3g2,mj2"},
        {RecordingFormat::wav, "pcm_s16le", "wav"},
        {RecordingFormat::aiff, "pcm_s16be", "aiff"},
        {RecordingFormat::flac, "flac", "flac"},
        {RecordingFormat::opus, "opus", "ogg"},
    };
    for (const auto &c : cases) {
        const QString path = record({RecordingSource::systemAudio()}, c.format, 2);
        const QJsonObject probe = probeFile(path);
        const QJsonObject stream = probe.value("streams").toArray().first().toObject();
        EXPECT_EQ(stream.value("codec_name").toString(), c.codec) << path.toStdString();
        EXPECT_EQ(stream.value("sample_rate").toString(), "48000");
        EXPECT_EQ(stream.value("channels").toInt(), 2);
        EXPECT_EQ(probe.value("format").toObject().value("format_name").toString(), c.container);
        // The file lasts as long as the recording ran: nothing lost at the end, no padding.
        const QJsonObject format = probe.value("format").toObject();
        EXPECT_NEAR(format.value("duration").toString().toDouble(), m_lastRecordingSeconds, 0.25)
            << path.toStdString();
        if (c.format == RecordingFormat::m4a) {
            const int bitRate = stream.value("bit_rate").toString().toInt();
            EXPECT_NEAR(bitRate, 256000, 40000);
        } else if (c.format == RecordingFormat::opus) {
            // Ogg names no stream bit rate; the file's is the Opus stream's and its few pages.
            const int bitRate = format.value("bit_rate").toString().toInt();
            EXPECT_NEAR(bitRate, 160000, 40000);
        } else if (c.format == RecordingFormat::flac) {
            EXPECT_EQ(stream.value("bits_per_raw_sample").toString(), "16");
        } else {
            EXPECT_EQ(stream.value("bits_per_sample").toInt(), 16);
        }
        const auto file = decode(path);
        EXPECT_NEAR(file.audio.seconds(), m_lastRecordingSeconds, 0.25) << path.toStdString();
        EXPECT_NEAR(file.level(kToneA), kLevel, 0.05) << path.toStdString();
        EXPECT_EQ(file.holeInTone(), std::nullopt) << path.toStdString();
    }
}

// A recording of what already plays begins with its sound and ends with the last of it: the
// wait for the sources' first delivery and the engine's stop are not in the file, which is as
// long as the recording ran.
TEST_F(RecordingEndToEndTest, BeginsAndEndsWithTheSoundOfWhatAlreadyPlays)
{
    auto &a = play("Tone A", kToneA);
    m_players.push_back(m_session.feedMicrophone(m_session.toneFile(kMicTone, 0.25, 1, 60)));
    const struct {
        const char *name;
        QList<RecordingSource> sources;
    } cases[] = {
        {"an application", {appSource(a, "Tone A")}},
        {"system audio", {RecordingSource::systemAudio()}},
        {"an application and the microphone", {appSource(a, "Tone A"), micSource()}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        begin(c.sources, RecordingFormat::wav);
        test::spinFor(std::chrono::milliseconds(2000));
        const auto file = decode(finish());
        const auto &left = file.audio.channels.at(0);
        const auto lead = firstFrameAbove(left, 0.01f);
        ASSERT_TRUE(lead.has_value());
        EXPECT_LT(*lead, 48u) << "frames of silence before the sound";
        size_t end = left.size();
        while (end > 0 && std::fabs(left[end - 1]) <= 0.01f)
            --end;
        EXPECT_LT(left.size() - end, 48u) << "frames of silence after the sound";
        // Audio lost on a loaded machine is silence of its length: the length holds even then.
        // The test times its own calls to start and stop, each a hop to the engine's queue away
        // from what the engine does (tens of milliseconds on two loaded cores); the frames
        // themselves are counted exactly by the engine's tests.
        EXPECT_NEAR(file.audio.seconds(), m_lastRecordingSeconds, 0.1);
        m_engine.reset();
    }
}
