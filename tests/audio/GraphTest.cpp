#include "Signal.h"

#include "audio/AudioEngine.h"
#include "audio/Dsp.h"
#include "audio/EqualizerUnit.h"
#include "audio/ManualOutputDriver.h"
#include "audio/NodeTap.h"
#include "audio/PlayerNode.h"
#include "audio/SourceStrip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

using namespace corvella;
using namespace corvella::test;

namespace {

const AudioFormat kStereo48 = *AudioFormat::standard(48000, 2);

// Collects what a tap delivers, on whatever thread it delivers. Declared before the graph, whose
// worker may deliver until the graph is gone.
struct TapRecorder {
    std::mutex mutex;
    std::vector<std::vector<float>> channels;
    std::vector<uint32_t> sizes;
    std::vector<int64_t> times;
    std::vector<std::thread::id> threads;

    AudioNode::TapBlock block()
    {
        return [this](const PcmBuffer &buffer, const AudioTime &time) {
            std::lock_guard lock(mutex);
            channels.resize(buffer.channelBufferCount());
            for (uint32_t c = 0; c < buffer.channelBufferCount(); ++c)
                channels[c].insert(channels[c].end(), buffer.floatChannelData()[c],
                                   buffer.floatChannelData()[c] + buffer.frameLength());
            sizes.push_back(buffer.frameLength());
            times.push_back(time.sampleTime);
            threads.push_back(std::this_thread::get_id());
        };
    }

    size_t frames()
    {
        std::lock_guard lock(mutex);
        return channels.empty() ? 0 : channels[0].size();
    }
};

// One recording-shaped graph: per source a player and a gain stage into a record mixer, which
// feeds the main mixer; the test thread pulls the output.
struct Graph {
    std::shared_ptr<ManualOutputDriver> driver = std::make_shared<ManualOutputDriver>();
    AudioEngine engine{driver};
    std::shared_ptr<MixerNode> recordMixer = std::make_shared<MixerNode>();

    Graph()
    {
        engine.attach(recordMixer);
        engine.connect(recordMixer, engine.mainMixerNode(), kStereo48);
    }

    SourceStrip addSource(const AudioFormat &format)
    {
        return SourceStrip::add(engine, recordMixer, format);
    }

    // Pulls as a device would, but never further ahead of `tap` than its ring holds.
    void pull(uint32_t frames, uint32_t block = 1024, TapRecorder *tap = nullptr)
    {
        for (uint32_t done = 0; done < frames; done += block) {
            driver->pull(block);
            if (tap)
                eventually([&] { return done + block < tap->frames() + 16384; });
        }
    }
};

} // namespace

struct GainCase {
    const char *name;
    float volume;
    float playerVolume;
    float gainDecibels;
};

class SourceStripVolume : public ::testing::TestWithParam<GainCase> {};

TEST_P(SourceStripVolume, AttenuatesThroughThePlayerAndBoostsThroughTheGainStage)
{
    const GainCase c = GetParam();
    Graph graph;
    const SourceStrip strip = graph.addSource(kStereo48);
    strip.gain->setGlobalGain(-7); // something to overwrite
    strip.setVolume(c.volume);
    EXPECT_FLOAT_EQ(strip.player->volume(), c.playerVolume);
    EXPECT_NEAR(strip.gain->globalGain(), c.gainDecibels, 0.005);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, SourceStripVolume,
    ::testing::Values(GainCase{"NaN", NAN, 1.0f, 0.0f}, GainCase{"Infinite", INFINITY, 1.0f, 0.0f},
                      GainCase{"Negative", -0.5f, 0.0f, 0.0f}, GainCase{"Zero", 0.0f, 0.0f, 0.0f},
                      GainCase{"Half", 0.5f, 0.5f, 0.0f}, GainCase{"Unity", 1.0f, 1.0f, 0.0f},
                      GainCase{"Boost", 1.25f, 1.0f, 1.94f},
                      GainCase{"MostBoost", 1.5f, 1.0f, 3.52f},
                      GainCase{"Capped", 2.0f, 1.0f, 3.52f}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MixerNode, SumsTwoTonesAtTheirPlayerVolumesAndGains)
{
    TapRecorder tap;
    Graph graph;
    auto [quiet, quietGain] = graph.addSource(kStereo48);
    auto [loud, loudGain] = graph.addSource(kStereo48);
    quiet->setVolume(0.5f);
    loudGain->setGlobalGain(3.0f);
    ASSERT_TRUE(graph.recordMixer->installTap(0, 4096, kStereo48, tap.block()));

    quiet->scheduleBuffer(toneBuffer(48000, 2, 48000, 1000, 0.4f), nullptr);
    loud->scheduleBuffer(toneBuffer(48000, 2, 48000, 3000, 0.2f), nullptr);
    graph.engine.start();
    quiet->play();
    loud->play();
    graph.pull(48000, 1024, &tap);
    ASSERT_TRUE(eventually([&] { return tap.frames() >= 40960; }));

    std::lock_guard lock(tap.mutex);
    for (const auto &channel : tap.channels) {
        const double at1k = toneAmplitude(channel.data(), 40960, 1000, 48000);
        const double at3k = toneAmplitude(channel.data(), 40960, 3000, 48000);
        EXPECT_NEAR(decibels(at1k / 0.2), 0.0, 0.1);                            // 0.4 x 0.5
        EXPECT_NEAR(decibels(at3k / (0.2 * std::pow(10, 3.0 / 20))), 0.0, 0.1); // +3 dB
    }
}

TEST(MixerNode, ConvertsFortyFourPointOneKilohertzAndKeepsTheTonesFrequency)
{
    TapRecorder tap;
    Graph graph;
    auto source = *AudioFormat::standard(44100, 2);
    auto [player, gain] = graph.addSource(source);
    ASSERT_TRUE(graph.recordMixer->installTap(0, 4096, kStereo48, tap.block()));
    player->scheduleBuffer(toneBuffer(44100, 2, 44100, 1000, 0.5f), nullptr);
    graph.engine.start();
    player->play();
    graph.pull(48000, 512, &tap);
    ASSERT_TRUE(eventually([&] { return tap.frames() >= 40960; }));

    std::lock_guard lock(tap.mutex);
    // Skip the converter's start-up; one second of 44.1 kHz input gives one second at 48 kHz.
    const float *steady = tap.channels[0].data() + 4800;
    const size_t count = 24000;
    EXPECT_NEAR(decibels(toneAmplitude(steady, count, 1000, 48000) / 0.5), 0.0, 0.1);
    EXPECT_LT(toneAmplitude(steady, count, 1088.4, 48000), 0.01); // 1000 x 48000 / 44100
    EXPECT_LT(toneAmplitude(steady, count, 918.75, 48000), 0.01); // 1000 x 44100 / 48000
}

TEST(MixerNode, SpreadsMonoToBothChannels)
{
    TapRecorder tap;
    Graph graph;
    auto [player, gain] = graph.addSource(*AudioFormat::standard(48000, 1));
    ASSERT_TRUE(graph.recordMixer->installTap(0, 4096, kStereo48, tap.block()));
    player->scheduleBuffer(toneBuffer(48000, 1, 8192, 500, 0.6f), nullptr);
    graph.engine.start();
    player->play();
    graph.pull(8192);
    ASSERT_TRUE(eventually([&] { return tap.frames() >= 8192; }));

    std::lock_guard lock(tap.mutex);
    ASSERT_EQ(tap.channels.size(), 2u);
    for (size_t i = 0; i < 8192; ++i)
        ASSERT_EQ(tap.channels[0][i], tap.channels[1][i]);
    EXPECT_NEAR(toneAmplitude(tap.channels[1].data(), 8192, 500, 48000), 0.6, 0.01);
}

TEST(MixerNode, AveragesStereoDownToMono)
{
    auto driver = std::make_shared<ManualOutputDriver>();
    AudioEngine engine(driver);
    auto monoMixer = std::make_shared<MixerNode>();
    auto player = std::make_shared<PlayerNode>();
    engine.attach(monoMixer);
    engine.attach(player);
    engine.connect(player, monoMixer, kStereo48);
    engine.connect(monoMixer, engine.mainMixerNode(), *AudioFormat::standard(48000, 1));
    auto buffer = PcmBuffer::create(kStereo48, 1024);
    buffer->setFrameLength(1024);
    std::fill_n(buffer->floatChannelData()[0], 1024, 0.8f);
    std::fill_n(buffer->floatChannelData()[1], 1024, 0.2f);
    player->scheduleBuffer(buffer, nullptr);
    engine.start();
    player->play();
    auto out = driver->pull(1024); // mono 0.5 spread back onto the stereo output
    EXPECT_FLOAT_EQ(out[0][100], 0.5f);
    EXPECT_FLOAT_EQ(out[1][1000], 0.5f);
}

TEST(MainMixer, ReachesTheOutputAtItsOutputVolume)
{
    Graph graph;
    auto [player, gain] = graph.addSource(kStereo48);
    auto buffer = PcmBuffer::create(kStereo48, 2048);
    buffer->setFrameLength(2048);
    std::fill_n(buffer->floatChannelData()[0], 2048, 0.5f);
    std::fill_n(buffer->floatChannelData()[1], 2048, 0.5f);
    player->scheduleBuffer(buffer, nullptr);
    graph.engine.mainMixerNode()->setOutputVolume(0.0f);
    graph.engine.start();
    player->play();
    auto silent = graph.driver->pull(1024);
    EXPECT_EQ(silent[0][10], 0.0f);
    graph.engine.mainMixerNode()->setOutputVolume(1.0f);
    auto audible = graph.driver->pull(1024);
    EXPECT_FLOAT_EQ(audible[1][10], 0.5f);
}

TEST(PlayerNode, CompletesBuffersInOrderOnlyAfterTheirDataWasPlayed)
{
    Graph graph;
    auto [player, gain] = graph.addSource(kStereo48);
    std::mutex mutex;
    std::vector<int> completed;
    std::atomic<bool> onRenderThread{false};
    const auto renderThread = std::this_thread::get_id();
    for (int i = 0; i < 3; ++i)
        player->scheduleBuffer(toneBuffer(48000, 2, 1000, 440, 0.1f), [&, i] {
            std::lock_guard lock(mutex);
            completed.push_back(i);
            if (std::this_thread::get_id() == renderThread)
                onRenderThread = true;
        });
    graph.engine.start();
    player->play();

    graph.driver->pull(999);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(completed.empty()) << "a buffer was completed before its last frame played";
    }
    graph.driver->pull(1001); // the first two buffers are now played through
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return completed.size() == 2;
    }));
    graph.driver->pull(1000);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return completed.size() == 3;
    }));
    EXPECT_EQ(completed, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(onRenderThread);
}

TEST(PlayerNode, PlaysNothingUntilPlayAndStopDiscardsWhatIsQueued)
{
    Graph graph;
    auto [player, gain] = graph.addSource(kStereo48);
    std::atomic<int> completions{0};
    for (int i = 0; i < 4; ++i)
        player->scheduleBuffer(toneBuffer(48000, 2, 4800, 440, 0.5f), [&] { ++completions; });
    graph.engine.start();
    auto before = graph.driver->pull(1024);
    EXPECT_EQ(dsp::maxMagnitude(before[0].data(), 1024), 0.0f);

    player->play();
    auto playing = graph.driver->pull(1024);
    EXPECT_GT(dsp::maxMagnitude(playing[0].data(), 1024), 0.4f);

    player->stop();
    player->play();
    auto after = graph.driver->pull(4800 * 4);
    EXPECT_EQ(dsp::maxMagnitude(after[0].data(), after[0].size()), 0.0f);
    // Discarded buffers still complete, so whoever counts them is not left waiting.
    EXPECT_TRUE(eventually([&] { return completions == 4; }));
}

// A live source's buffers arrive from another thread once per cycle, and within a cycle the mix
// may render just before or just after that cycle's buffer. `flipCycle` is the first cycle in
// which the render comes first; from then on it always does.
TEST(PlayerNode, FedLiveLeavesNoHoleWhenACyclesBufferArrivesJustAfterItRendered)
{
    constexpr uint32_t kCycle = 256;
    constexpr uint32_t kBuffers = 12;
    // Exact in float, and never zero, so a silent frame inside the signal shows.
    const auto ramp = [](uint32_t i) { return float(i + 1) / 8192.0f; };
    const auto rampBuffer = [&](uint32_t first) {
        auto buffer = PcmBuffer::create(kStereo48, kCycle);
        buffer->setFrameLength(kCycle);
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < kCycle; ++i)
                buffer->floatChannelData()[c][i] = ramp(first + i);
        return buffer;
    };

    for (const uint32_t flipCycle : {0u, 1u, 2u, 5u}) {
        SCOPED_TRACE(testing::Message() << "render first from cycle " << flipCycle);
        Graph graph;
        auto [player, gain] = graph.addSource(kStereo48);
        graph.engine.start();
        std::vector<std::vector<float>> heard(2);
        const auto render = [&] {
            auto out = graph.driver->pull(kCycle);
            for (uint32_t c = 0; c < 2; ++c)
                heard[c].insert(heard[c].end(), out[c].begin(), out[c].end());
        };

        // Twice, the second time after stop() and play(), which must wait for two again.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            heard.assign(2, {});
            player->play();
            for (uint32_t cycle = 0; cycle < kBuffers; ++cycle) {
                if (cycle >= flipCycle)
                    render();
                ASSERT_TRUE(player->scheduleBuffer(rampBuffer(cycle * kCycle), nullptr));
                if (cycle < flipCycle)
                    render();
            }
            for (int drain = 0; drain < 3; ++drain)
                render();

            for (uint32_t c = 0; c < 2; ++c) {
                const auto &samples = heard[c];
                const auto begin =
                    std::find_if(samples.begin(), samples.end(), [](float v) { return v != 0.0f; });
                ASSERT_NE(begin, samples.end()) << "nothing was played";
                const size_t start = size_t(begin - samples.begin());
                ASSERT_GE(samples.size() - start, size_t(kBuffers * kCycle));
                size_t wrong = 0, firstWrong = 0;
                for (uint32_t i = 0; i < kBuffers * kCycle; ++i)
                    if (std::abs(samples[start + i] - ramp(i)) > 1e-6f && wrong++ == 0)
                        firstWrong = i;
                EXPECT_EQ(wrong, 0u) << "the signal breaks off at its frame " << firstWrong;
                for (size_t i = start + kBuffers * kCycle; i < samples.size(); ++i)
                    ASSERT_EQ(samples[i], 0.0f) << "something follows the signal's end";
            }

            // Running dry once playing is silence until the next buffer, which plays at once.
            heard.assign(2, {});
            ASSERT_TRUE(player->scheduleBuffer(rampBuffer(0), nullptr));
            render();
            EXPECT_FLOAT_EQ(heard[0][0], ramp(0));
            EXPECT_FLOAT_EQ(heard[1][kCycle - 1], ramp(kCycle - 1));
            player->stop();
        }
    }
}

// With the graph's clock on both sides, what plays in a cycle is the buffer captured in the cycle
// before, however late the first buffers were delivered: older ones are left out, not played
// late for the rest of the recording.
TEST(PlayerNode, FedLiveOnTheGraphsClockPlaysEachBufferOneCycleAfterItsCapture)
{
    constexpr uint32_t kCycle = 256;
    constexpr int kCycles = 12;
    const auto cycleTime = [](int cycle) {
        return int64_t(1'000'000'000) + int64_t(double(cycle) * kCycle * 1e9 / 48000.0);
    };
    const auto ramp = [](uint32_t i) { return float(i + 1) / 8192.0f; };
    const auto captured = [&](int cycle) {
        auto buffer = PcmBuffer::create(kStereo48, kCycle);
        buffer->setFrameLength(kCycle);
        buffer->setCaptureTime(cycleTime(cycle));
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < kCycle; ++i)
                buffer->floatChannelData()[c][i] = ramp(uint32_t(cycle) * kCycle + i);
        return buffer;
    };

    // The first buffers all arrive in the cycle `firstDelivery`, the later ones on time.
    for (const int firstDelivery : {1, 2, 5}) {
        SCOPED_TRACE(testing::Message() << "first delivery in cycle " << firstDelivery);
        Graph graph;
        auto [player, gain] = graph.addSource(kStereo48);
        graph.engine.start();
        player->play();
        int delivered = 0;
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            for (; delivered < cycle && cycle >= firstDelivery; ++delivered)
                ASSERT_TRUE(player->scheduleBuffer(captured(delivered), nullptr));
            const auto out = graph.driver->pull(kCycle, cycleTime(cycle));
            for (uint32_t i = 0; i < kCycle; ++i) {
                const float expected =
                    cycle < firstDelivery ? 0.0f : ramp(uint32_t(cycle - 1) * kCycle + i);
                ASSERT_EQ(out[0][i], expected) << "cycle " << cycle << ", frame " << i;
            }
        }
        player->stop();
    }
}

// A new output's first cycles may not know the graph's time. Buffers that carry their capture
// time wait for a timed cycle and then play one cycle after their capture, instead of starting by
// queue length and staying that far behind for the whole recording; buffers that carry no time
// still start by queue length, and so do timed ones once the render stays untimed.
TEST(PlayerNode, FedLiveTimedBuffersWaitForATimedRenderToStart)
{
    constexpr uint32_t kCycle = 256;
    const auto cycleTime = [](int cycle) {
        return int64_t(1'000'000'000) + int64_t(double(cycle) * kCycle * 1e9 / 48000.0);
    };
    const auto captured = [&](int cycle, bool timed) {
        auto buffer = PcmBuffer::create(kStereo48, kCycle);
        buffer->setFrameLength(kCycle);
        if (timed)
            buffer->setCaptureTime(cycleTime(cycle));
        for (uint32_t c = 0; c < 2; ++c)
            std::fill_n(buffer->floatChannelData()[c], kCycle, float(cycle + 1) / 64.0f);
        return buffer;
    };
    struct Case {
        const char *name;
        bool timedBuffers;
        int untimedCycles; // render cycles without a time before the first timed one
        int firstHeard;    // the render cycle that first plays a buffer (-1: any before the end)
        int heardBuffer;   // and the buffer it plays
    };
    const Case cases[] = {
        {"timed buffers, render timed at once", true, 0, 1, 0},
        {"timed buffers, render untimed for three cycles", true, 3, 3, 2},
        {"untimed buffers start by queue length", false, 3, 2, 0},
        {"timed buffers give up waiting for a time", true, 80, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Graph graph;
        auto [player, gain] = graph.addSource(kStereo48);
        player->setBacklogTarget(kCycle / 2);
        graph.engine.start();
        player->play();
        int heardIn = -1;
        float heard = 0;
        for (int cycle = 0; cycle < 80 && heardIn < 0; ++cycle) {
            if (cycle > 0)
                ASSERT_TRUE(player->scheduleBuffer(captured(cycle - 1, c.timedBuffers), nullptr));
            const auto time =
                cycle < c.untimedCycles ? std::nullopt : std::optional<int64_t>(cycleTime(cycle));
            const auto out = graph.driver->pull(kCycle, time);
            const auto first =
                std::find_if(out[0].begin(), out[0].end(), [](float v) { return v != 0.0f; });
            if (first != out[0].end()) {
                heardIn = cycle;
                heard = *first;
            }
        }
        if (c.firstHeard >= 0)
            EXPECT_EQ(heardIn, c.firstHeard);
        else
            EXPECT_GT(heardIn, 4) << "it did not wait";
        EXPECT_FLOAT_EQ(heard, float(c.heardBuffer + 1) / 64.0f);
        player->stop();
    }
}

// Once playing, a buffer that misses its cycle does not leave the source a cycle behind for the
// rest of the recording: its late frames are left out (and counted as lost, unless they were
// digital silence), and the next buffer plays at its time. A capture clock that jumps ahead
// makes the player wait for it.
TEST(PlayerNode, FedLiveKeepsEachBufferAtItsTimeAfterOneMissedItsCycle)
{
    constexpr uint32_t kCycle = 256;
    constexpr int kCycles = 12;
    constexpr int kLate = 4;
    const auto cycleTime = [](double cycle) {
        return int64_t(1'000'000'000) + int64_t(cycle * kCycle * 1e9 / 48000.0);
    };
    const auto ramp = [](uint32_t i) { return float(i + 1) / 8192.0f; };
    struct Case {
        const char *name;
        double clockJump;        // cycles the capture times move on from buffer kLate
        int lateBy;              // cycles buffer kLate is delivered late
        bool silentLate = false; // the late buffers hold zeros (a tap with nothing linked)
    };
    for (const Case c :
         {Case{"missed cycle", 0, 1}, Case{"missed two cycles", 0, 2}, Case{"clock ahead", 0.75, 0},
          Case{"silence missed two cycles", 0, 2, true}}) {
        SCOPED_TRACE(c.name);
        Graph graph;
        auto [player, gain] = graph.addSource(kStereo48);
        graph.engine.start();
        player->play();
        std::vector<std::pair<int, std::shared_ptr<PcmBuffer>>> deliveries;
        for (int b = 0; b < kCycles; ++b) {
            auto buffer = PcmBuffer::create(kStereo48, kCycle);
            buffer->setFrameLength(kCycle);
            buffer->setCaptureTime(cycleTime(b + (b >= kLate ? c.clockJump : 0)));
            // Buffer b is captured in cycle b and delivered before cycle b + 1 renders; the late
            // ones hold up those after them until they all come together.
            const bool late = b >= kLate && b < kLate + c.lateBy;
            for (uint32_t ch = 0; ch < 2; ++ch)
                for (uint32_t i = 0; i < kCycle; ++i)
                    buffer->floatChannelData()[ch][i] =
                        late && c.silentLate ? 0.0f : ramp(uint32_t(b) * kCycle + i);
            const int deliveredBefore = late ? kLate + 1 + c.lateBy : b + 1;
            deliveries.emplace_back(deliveredBefore, std::move(buffer));
        }
        std::vector<float> heard;
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            for (auto &[before, buffer] : deliveries)
                if (buffer && before == cycle)
                    ASSERT_TRUE(player->scheduleBuffer(std::exchange(buffer, nullptr), nullptr));
            const auto out = graph.driver->pull(kCycle, cycleTime(cycle));
            heard.insert(heard.end(), out[0].begin(), out[0].begin() + kCycle);
        }
        // From the cycle after the late ones on, each frame is the one captured a cycle (plus
        // the clock's jump) before.
        const auto settled = uint32_t(kLate + 1 + c.lateBy);
        const auto jump = uint32_t(std::lround(c.clockJump * kCycle));
        for (uint32_t f = settled * kCycle + jump; f < heard.size(); ++f)
            ASSERT_EQ(heard[f], ramp(f - kCycle - jump)) << "frame " << f;
        EXPECT_EQ(player->takeSkippedFrames(), c.silentLate ? 0 : uint64_t(c.lateBy) * kCycle);
        player->stop();
    }
}

TEST(NodeTap, DeliversBuffersOfExactlyTheAskedSizeOffTheRenderThread)
{
    TapRecorder mixTap;
    Graph graph;
    auto [player, gain] = graph.addSource(kStereo48);
    ASSERT_TRUE(graph.recordMixer->installTap(0, 4096, kStereo48, mixTap.block()));
    player->scheduleBuffer(toneBuffer(48000, 2, 48000, 440, 0.5f), nullptr);
    graph.engine.start();
    player->play();
    // Cycles that do not divide the tap size: 3 x 4096 = 12288 frames from 41 x 300.
    for (int i = 0; i < 41; ++i)
        graph.driver->pull(300);
    ASSERT_TRUE(eventually([&] { return mixTap.frames() >= 12288; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    std::lock_guard lock(mixTap.mutex);
    EXPECT_EQ(mixTap.sizes, (std::vector<uint32_t>{4096, 4096, 4096}));
    EXPECT_EQ(mixTap.times, (std::vector<int64_t>{0, 4096, 8192}));
    for (auto id : mixTap.threads)
        EXPECT_NE(id, std::this_thread::get_id());
    // The tap saw exactly what was rendered, in order.
    auto expected = toneBuffer(48000, 2, 12288, 440, 0.5f);
    for (size_t i = 0; i < 12288; i += 97)
        ASSERT_FLOAT_EQ(mixTap.channels[1][i], expected->floatChannelData()[1][i]) << i;
}

// The last, partial buffer handed on at the end carries its time and its lost frames like every
// other: a player placing it by capture time must not take it for audio from long ago.
TEST(NodeTap, TheLastPartialBufferKeepsItsCaptureTimeAndLostFrames)
{
    std::vector<AudioTime> times;
    NodeTap tap(kStereo48, 1024,
                [&](const PcmBuffer &, const AudioTime &time) { times.push_back(time); });
    std::vector<float> left(512, 0.5f), right(512, 0.5f);
    const float *channels[] = {left.data(), right.data()};
    constexpr int64_t kCycle0 = 5'000'000'000;
    const auto cycleTime = [](int cycle) {
        return kCycle0 + int64_t(double(cycle) * 512 * 1e9 / 48000.0);
    };
    tap.write(channels, 2, 512, cycleTime(0));
    tap.write(channels, 2, 512, cycleTime(1));
    tap.write(channels, 2, 512, cycleTime(2));
    tap.writeGap(100);
    tap.deliver();
    tap.deliverRemainder();
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[1].sampleTime, 1024);
    ASSERT_TRUE(times[1].captureTime.has_value());
    EXPECT_EQ(*times[1].captureTime, cycleTime(2));
    EXPECT_EQ(times[1].lostFrames, 100u);
}

namespace {

// Cycles of `cycleFrames` captured one after another, with `missed` frames that never came just
// before cycle `missedAt`.
struct MissedCycles {
    const char *name;
    uint32_t cycleFrames;
    int missedAt;
    uint32_t missed;
};

class NodeTapMissedCycles : public ::testing::TestWithParam<MissedCycles> {};

} // namespace

// Frames missed between two cycles are handed on as silence of their length, said to be lost,
// and every buffer, the silent ones too, is dated where its first frame lies on the graph's
// clock: nothing after the gap moves.
TEST_P(NodeTapMissedCycles, EveryBufferKeepsItsTimeAcrossTheFramesThatNeverCame)
{
    const MissedCycles c = GetParam();
    std::vector<AudioTime> times;
    NodeTap tap(kStereo48, 1024,
                [&](const PcmBuffer &, const AudioTime &time) { times.push_back(time); });
    std::vector<float> left(c.cycleFrames, 0.5f), right(c.cycleFrames, 0.5f);
    const float *channels[] = {left.data(), right.data()};
    constexpr int64_t kStart = 5'000'000'000;
    const auto timeOf = [](int64_t frame) {
        return kStart + int64_t(double(frame) * 1e9 / 48000.0);
    };
    int64_t frame = 0;
    for (int cycle = 0; cycle < 12; ++cycle) {
        const uint32_t missed = cycle == c.missedAt ? c.missed : 0;
        frame += missed;
        tap.write(channels, 2, c.cycleFrames, timeOf(frame), missed);
        frame += c.cycleFrames;
        tap.deliver();
    }
    tap.deliverRemainder();
    uint64_t lost = 0;
    ASSERT_FALSE(times.empty());
    for (const AudioTime &time : times) {
        ASSERT_TRUE(time.captureTime.has_value()) << "buffer at " << time.sampleTime;
        EXPECT_NEAR(double(*time.captureTime), double(timeOf(time.sampleTime)), 1.0)
            << "buffer at " << time.sampleTime;
        lost += time.lostFrames;
    }
    EXPECT_EQ(lost, c.missed);
}

INSTANTIATE_TEST_SUITE_P(Gaps, NodeTapMissedCycles,
                         ::testing::Values(MissedCycles{"ACycleOfTheTapsLength", 1024, 3, 1024},
                                           MissedCycles{"ThreeCycles", 1024, 3, 3072},
                                           MissedCycles{"HalfATapBuffer", 512, 5, 512},
                                           MissedCycles{"ShortCycles", 256, 7, 768},
                                           MissedCycles{"LongCycles", 2048, 2, 2048}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(NodeTap, StopsDeliveringOnceRemoved)
{
    TapRecorder tap;
    Graph graph;
    ASSERT_TRUE(graph.recordMixer->installTap(0, 1024, kStereo48, tap.block()));
    graph.engine.start();
    graph.driver->pull(2048);
    ASSERT_TRUE(eventually([&] { return tap.frames() == 2048; }));
    graph.recordMixer->removeTap(0);
    graph.driver->pull(4096);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(tap.frames(), 2048u);
}

TEST(NodeTap, RefusesAFormatThatDoesNotMatchTheBus)
{
    Graph graph;
    EXPECT_FALSE(graph.recordMixer->installTap(0, 4096, *AudioFormat::standard(44100, 2),
                                               [](const PcmBuffer &, const AudioTime &) {}));
    EXPECT_FALSE(graph.recordMixer->installTap(1, 4096, kStereo48,
                                               [](const PcmBuffer &, const AudioTime &) {}));
}

TEST(AudioEngine, AFailedStartLeavesNothingRunning)
{
    Graph graph;
    graph.driver->failNextStart(AudioError(-50, "the output is busy"));
    try {
        graph.engine.start();
        FAIL() << "start did not fail";
    } catch (const AudioError &error) {
        EXPECT_EQ(error.localizedDescription(), "the output is busy");
        EXPECT_EQ(error.code(), -50);
    }
    EXPECT_FALSE(graph.engine.isRunning());
    EXPECT_FALSE(graph.driver->isStarted());
    graph.engine.start();
    EXPECT_TRUE(graph.engine.isRunning());
}

TEST(AudioEngine, StopsAndThenTellsObserversWhenTheOutputChanges)
{
    Graph graph;
    std::atomic<int> notified{0};
    std::atomic<bool> wasRunning{true};
    auto token = graph.engine.addConfigurationChangeObserver([&](AudioEngine &engine) {
        wasRunning = engine.isRunning();
        ++notified;
    });
    graph.engine.start();
    graph.driver->simulateConfigurationChange();
    ASSERT_TRUE(eventually([&] { return notified == 1; }));
    EXPECT_FALSE(wasRunning);
    EXPECT_FALSE(graph.driver->isStarted());

    graph.engine.start();
    graph.engine.removeConfigurationChangeObserver(token);
    graph.driver->simulateConfigurationChange();
    ASSERT_TRUE(eventually([&] { return !graph.engine.isRunning(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(notified, 1);
}

TEST(AudioEngine, RefusesAConnectionThatWouldCloseALoop)
{
    Graph graph;
    auto a = std::make_shared<MixerNode>();
    graph.engine.attach(a);
    EXPECT_TRUE(graph.engine.connect(a, graph.recordMixer, kStereo48));
    EXPECT_FALSE(graph.engine.connect(graph.recordMixer, a, kStereo48));
}

// Once a stop is asked for, cycles in which every live input has run dry are the captures
// ending, not part of the recording: the tap holds them back and hands them on only if sound
// follows, in their place before it.
TEST(MixerNode, CyclesRunDryWhileStoppingStandInTheTapOnlyBeforeMoreSound)
{
    constexpr uint32_t kCycle = 256;
    constexpr uint32_t kLag = 3; // the cubic reader plays what it reads three frames late
    const auto sound = [&] {
        auto buffer = PcmBuffer::create(kStereo48, kCycle);
        buffer->setFrameLength(kCycle);
        for (uint32_t c = 0; c < 2; ++c)
            std::fill_n(buffer->floatChannelData()[c], kCycle, 0.25f);
        return buffer;
    };
    struct Case {
        const char *name;
        int dryCycles;   // rendered after the stop was asked for, before the end
        bool soundAfter; // and a last buffer after them
        size_t tapped;   // frames in the tap at its end
    };
    const Case cases[] = {
        {"dry to the end", 3, false, 4 * kCycle + kLag},
        {"sound after the dry cycles", 3, true, 8 * kCycle + kLag},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Graph graph;
        auto [player, gain] = graph.addSource(kStereo48);
        player->setBacklogTarget(kCycle / 2);
        TapRecorder tap;
        ASSERT_TRUE(graph.recordMixer->installTap(0, kCycle, kStereo48, tap.block()));
        graph.engine.start();
        player->play();
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(player->scheduleBuffer(sound(), nullptr));
        for (int i = 0; i < 4; ++i)
            graph.driver->pull(kCycle);
        graph.recordMixer->holdBackDrainedCycles();
        for (int i = 0; i < c.dryCycles; ++i)
            graph.driver->pull(kCycle);
        if (c.soundAfter) {
            ASSERT_TRUE(player->scheduleBuffer(sound(), nullptr));
            graph.driver->pull(kCycle);
        }
        graph.recordMixer->endTapOnceDrained();
        for (int i = 0; i < 6 && !graph.recordMixer->tapEnded(); ++i)
            graph.driver->pull(kCycle);
        EXPECT_TRUE(graph.recordMixer->tapEnded());
        graph.recordMixer->finishTap(0);
        eventually([&] { return tap.frames() >= c.tapped; });
        std::lock_guard lock(tap.mutex);
        ASSERT_FALSE(tap.channels.empty());
        const auto &left = tap.channels[0];
        EXPECT_EQ(left.size(), c.tapped);
        EXPECT_EQ(size_t(std::count(left.begin(), left.end(), 0.25f)),
                  size_t(c.soundAfter ? 5 : 4) * kCycle);
        if (!left.empty())
            EXPECT_EQ(left.back(), 0.25f) << "the tap ends with the last sound";
        player->stop();
    }
}
