#include "engine/BoundedBufferScheduler.h"
#include "audio/AudioEngine.h"
#include "audio/ManualOutputDriver.h"
#include "audio/PlayerNode.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <mutex>
#include <thread>

using namespace corvella;
using namespace std::chrono_literals;

namespace {

const QString kOverrun = "Recording stopped because audio capture could not keep up.";

// A player connected into a graph that renders only when the test pulls: until then nothing
// is ever played back.
class SchedulerTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualOutputDriver> output = std::make_shared<ManualOutputDriver>();
    AudioEngine engine{output};
    std::shared_ptr<PlayerNode> player = std::make_shared<PlayerNode>();
    std::shared_ptr<BoundedBufferScheduler> scheduler =
        std::make_shared<BoundedBufferScheduler>(player);
    AudioFormat stereo = *AudioFormat::standard(48000, 2);

    std::mutex lock;
    QStringList reports;
    BoundedBufferScheduler::FailureCallback report = [this](const QString &message) {
        std::lock_guard guard(lock);
        reports.append(message);
    };

    void SetUp() override
    {
        engine.attach(player);
        ASSERT_TRUE(engine.connect(player, engine.mainMixerNode(), stereo));
    }

    std::shared_ptr<PcmBuffer> buffer(uint32_t frames = 480, uint32_t channels = 2)
    {
        auto b = PcmBuffer::create(*AudioFormat::standard(48000, channels), frames);
        b->setFrameLength(frames);
        return b;
    }

    QStringList reported()
    {
        std::lock_guard guard(lock);
        return reports;
    }
};

} // namespace

TEST_F(SchedulerTest, ReportsTheFirstOverrunOnceAndDropsTheRest)
{
    for (int i = 0; i < 96; ++i)
        scheduler->schedule(buffer(), report);
    EXPECT_TRUE(reported().isEmpty());
    EXPECT_EQ(scheduler->pendingBuffers(), 96);

    scheduler->schedule(buffer(), report);
    EXPECT_EQ(reported(), QStringList{kOverrun});

    for (int i = 0; i < 20; ++i)
        scheduler->schedule(buffer(), report);
    EXPECT_EQ(reported(), QStringList{kOverrun});
    EXPECT_EQ(scheduler->pendingBuffers(), 96);
}

TEST_F(SchedulerTest, CountsABufferAsDoneOnlyOnceItWasPlayedBack)
{
    engine.start();
    player->play();
    for (int i = 0; i < 3; ++i)
        scheduler->schedule(buffer(480), report);
    EXPECT_EQ(scheduler->pendingBuffers(), 3);

    output->pull(700); // the first buffer and part of the second
    EXPECT_TRUE(test::spinUntil([&] { return scheduler->pendingBuffers() == 2; }));
    test::spinFor(50ms);
    EXPECT_EQ(scheduler->pendingBuffers(), 2) << "a buffer half played is still pending";

    output->pull(2000);
    EXPECT_TRUE(test::spinUntil([&] { return scheduler->pendingBuffers() == 0; }));
    EXPECT_TRUE(reported().isEmpty());
}

TEST_F(SchedulerTest, DropsEveryBufferWhileStoppedEvenWithNothingPending)
{
    scheduler->stopAndResetPending();
    for (int i = 0; i < 200; ++i)
        scheduler->schedule(buffer(), report);
    EXPECT_EQ(scheduler->pendingBuffers(), 0);
    EXPECT_TRUE(reported().isEmpty()) << "dropping while stopped is no overrun";

    scheduler->clearStopped();
    scheduler->schedule(buffer(), report);
    EXPECT_EQ(scheduler->pendingBuffers(), 1);
}

TEST_F(SchedulerTest, CompletionsArrivingAfterTheResetLeaveTheCountAtZero)
{
    for (int i = 0; i < 5; ++i)
        scheduler->schedule(buffer(), report);
    scheduler->stopAndResetPending();
    // Stopping the player discards its queue, whose completions run afterwards.
    player->stop();
    test::spinFor(200ms);
    EXPECT_EQ(scheduler->pendingBuffers(), 0);

    scheduler->clearStopped();
    scheduler->schedule(buffer(), report);
    EXPECT_EQ(scheduler->pendingBuffers(), 1);
}

TEST_F(SchedulerTest, ARestartOfThePlayerKeepsTheCount)
{
    engine.start();
    player->play();
    for (int i = 0; i < 4; ++i)
        scheduler->schedule(buffer(480), report);
    output->pull(480);
    ASSERT_TRUE(test::spinUntil([&] { return scheduler->pendingBuffers() == 3; }));

    // An output change stops and restarts the graph and the player; the queue survives it, so
    // the count must neither be reset nor run down by the restart itself.
    engine.stop();
    engine.start();
    scheduler->clearStopped();
    player->play();
    test::spinFor(50ms);
    EXPECT_EQ(scheduler->pendingBuffers(), 3);

    output->pull(480);
    ASSERT_TRUE(test::spinUntil([&] { return scheduler->pendingBuffers() == 2; }));
    output->pull(2 * 480);
    EXPECT_TRUE(test::spinUntil([&] { return scheduler->pendingBuffers() == 0; }));
    EXPECT_TRUE(reported().isEmpty());
}

TEST_F(SchedulerTest, ABufferThePlayerRefusesIsNotCounted)
{
    // A mono buffer cannot play on a player connected in stereo: it is never completed, so
    // counting it would leave the backlog growing with buffers that no longer exist.
    for (int i = 0; i < 150; ++i)
        scheduler->schedule(buffer(480, 1), report);
    EXPECT_EQ(scheduler->pendingBuffers(), 0);
    EXPECT_TRUE(reported().isEmpty());
}

TEST_F(SchedulerTest, TwoCapturesRacingFillTheBacklogExactlyAndReportOnce)
{
    std::vector<std::shared_ptr<PcmBuffer>> buffers;
    buffers.reserve(300);
    for (int i = 0; i < 300; ++i)
        buffers.push_back(buffer(64));
    auto produce = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            scheduler->schedule(buffers[size_t(i)], report);
    };
    std::thread first(produce, 0, 150);
    std::thread second(produce, 150, 300);
    first.join();
    second.join();

    EXPECT_EQ(scheduler->pendingBuffers(), 96);
    EXPECT_EQ(reported(), QStringList{kOverrun});
}

// Silence padding a gap in a source's timeline carries the time of the frames it stands for, so a
// player placed by capture time treats it like the audio around it: at a start, a gap whose time
// has passed is left out with the audio before it, and the next buffer plays at its time (one
// cycle after its capture) instead of after the silence, a cycle late.
TEST_F(SchedulerTest, SilenceForAGapCarriesTheTimeOfTheFramesItStandsFor)
{
    constexpr uint32_t kCycle = 256;
    const auto cycleTime = [](int cycle) {
        return int64_t(1'000'000'000) + int64_t(double(cycle) * kCycle * 1e9 / 48000.0);
    };
    const auto captured = [&](int cycle, float level) {
        auto b = buffer(kCycle);
        b->setSampleTime(int64_t(cycle) * kCycle);
        b->setCaptureTime(cycleTime(cycle));
        for (uint32_t c = 0; c < 2; ++c)
            std::fill_n(b->floatChannelData()[c], kCycle, level);
        return b;
    };
    engine.start();
    player->play();
    scheduler->schedule(captured(0, 0.25f), report);
    // The cycle in between never arrived: the timeline pads it with silence.
    scheduler->schedule(captured(2, 0.5f), report);
    scheduler->schedule(captured(3, 0.75f), report);
    const auto first = output->pull(kCycle, cycleTime(3));
    const auto second = output->pull(kCycle, cycleTime(4));
    for (uint32_t i = 0; i < kCycle; ++i) {
        ASSERT_FLOAT_EQ(first[0][i], 0.5f) << "frame " << i << " of the first cycle";
        ASSERT_FLOAT_EQ(second[0][i], 0.75f) << "frame " << i << " of the second cycle";
    }
    EXPECT_TRUE(reported().isEmpty());
}
