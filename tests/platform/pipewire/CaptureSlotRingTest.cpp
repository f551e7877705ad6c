/*
 * Checks a ring that hands audio cycles from one producer to one consumer through a fixed number
 * of slots. The producer calls write, which refuses a cycle when all slots are taken; the consumer
 * looks at the oldest with peek and frees it with release. Frames that do not get through are
 * counted and travel with the next accepted cycle, so the consumer learns how long each gap is.
 */
#include "platform/pipewire/CaptureSlotRing.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace corvella;

TEST(CaptureSlotRing, RefusesACycleWhenFullAndCountsIt)
{
    // Two slots of 4 frames with 2 channels. Samples are interleaved, so the 8 floats below are
    // one full slot.
    CaptureSlotRing ring(2, 4, 2);
    const float cycle[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(ring.write(cycle, 4));
    EXPECT_TRUE(ring.write(cycle, 2));
    EXPECT_FALSE(ring.write(cycle, 4));
    EXPECT_EQ(ring.droppedCycles(), 1u);

    auto first = ring.peek();
    ASSERT_EQ(first.frames, 4u);
    EXPECT_EQ(first.samples[7], 8.0f);
    ring.release();
    EXPECT_EQ(ring.peek().frames, 2u);
    ring.release();
    // No frames means that the ring is empty.
    EXPECT_EQ(ring.peek().frames, 0u);
}

TEST(CaptureSlotRing, CutsACycleLongerThanASlotToTheSlotsSize)
{
    CaptureSlotRing ring(1, 2, 1);
    const float cycle[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(ring.write(cycle, 5));
    EXPECT_EQ(ring.peek().frames, 2u);
}

TEST(CaptureSlotRing, HandsEveryAcceptedCycleOverIntactAndInOrderBetweenTwoThreads)
{
    constexpr int kCycles = 20000;
    CaptureSlotRing ring(8, 64, 2);
    std::vector<int> accepted;
    std::thread producer([&] {
        std::vector<float> cycle(128);
        for (int i = 0; i < kCycles; ++i) {
            // The whole cycle carries its own number, which a float holds exactly up to 20000. The
            // reader can work out the expected length from it and spot a mix of two cycles.
            std::fill(cycle.begin(), cycle.end(), float(i));
            // From 1 to 64 frames, never more than a slot holds, so none is cut.
            const uint32_t frames = uint32_t(1 + i % 64);
            if (ring.write(cycle.data(), frames))
                accepted.push_back(i);
            else
                std::this_thread::yield();
        }
    });
    std::vector<int> received;
    bool intact = true;
    while (true) {
        auto slot = ring.peek();
        if (slot.frames == 0) {
            if (!producer.joinable())
                break;
            // Every cycle is either received or dropped, so once both add up to 20000 the producer
            // has nothing left to write. After the join the ring is looked at once more before the
            // loop ends.
            if (received.size() + ring.droppedCycles() >= size_t(kCycles)) {
                producer.join();
                continue;
            }
            std::this_thread::yield();
            continue;
        }
        const float value = slot.samples[0];
        const int index = int(value);
        intact = intact && slot.frames == uint32_t(1 + index % 64);
        for (uint32_t s = 0; s < slot.frames * 2; ++s)
            intact = intact && slot.samples[s] == value;
        received.push_back(index);
        ring.release();
    }
    EXPECT_TRUE(intact);
    // `accepted` belongs to the producer's thread and is read only here, after the join.
    EXPECT_EQ(received, accepted);
    EXPECT_EQ(received.size() + ring.droppedCycles(), size_t(kCycles));
}

TEST(CaptureSlotRing, CarriesEveryLostFrameToTheNextAcceptedCycle)
{
    CaptureSlotRing ring(1, 4, 1);
    const float cycle[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(ring.write(cycle, 4, 100)); // a gap the producer knew of
    EXPECT_FALSE(ring.write(cycle, 3));     // refused: full
    EXPECT_FALSE(ring.write(cycle, 2, 7));
    EXPECT_EQ(ring.peek().lostBefore, 100u);
    ring.release();
    ASSERT_TRUE(ring.write(cycle, 6)); // two frames longer than a slot
    // 3 frames of the first refused cycle, then the 7 reported with the second and its own 2. The
    // 2 frames cut from this long cycle come after what was kept, so they count for the next one.
    EXPECT_EQ(ring.peek().lostBefore, 3u + 7u + 2u);
    EXPECT_EQ(ring.peek().frames, 4u);
    ring.release();
    ASSERT_TRUE(ring.write(cycle, 1));
    EXPECT_EQ(ring.peek().lostBefore, 2u) << "the cut-off tail of the long cycle";
}

TEST(CaptureSlotRing, PeeksAheadOfTheOldestCycleWithoutTakingIt)
{
    CaptureSlotRing ring(3, 2, 1);
    const float cycle[2] = {1, 2};
    ASSERT_TRUE(ring.write(cycle, 2, 0, 100));
    // The argument counts on from the oldest cycle: with one cycle in the ring there is nothing at
    // 1 yet.
    EXPECT_EQ(ring.peek(1).frames, 0u);
    ASSERT_TRUE(ring.write(cycle, 1, 5, 200));
    EXPECT_EQ(ring.peek(1).frames, 1u);
    EXPECT_EQ(ring.peek(1).lostBefore, 5u);
    EXPECT_EQ(ring.peek(1).cycleTime, 200);
    EXPECT_EQ(ring.peek(2).frames, 0u);
    EXPECT_EQ(ring.peek().cycleTime, 100);
    ring.release();
    // The release moves everything up by one, so what was at 1 is now the oldest.
    EXPECT_EQ(ring.peek().cycleTime, 200);
    EXPECT_EQ(ring.peek(1).frames, 0u);
}
