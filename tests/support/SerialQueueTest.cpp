#include "support/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using corvella::SerialQueue;

TEST(SerialQueue, RunsJobsFromRacingThreadsOneAtATimeInTheirOrder)
{
    SerialQueue queue("test.serial");
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    std::vector<int> first, second;
    auto producer = [&](std::vector<int> &out, int base) {
        for (int i = 0; i < 500; ++i) {
            queue.async([&out, &running, &overlapped, base, i] {
                if (++running > 1)
                    overlapped = true;
                out.push_back(base + i);
                --running;
            });
        }
    };
    std::thread a(producer, std::ref(first), 0), b(producer, std::ref(second), 1000);
    a.join();
    b.join();
    queue.sync([] {});
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(first.size(), 500u);
    ASSERT_EQ(second.size(), 500u);
    for (size_t i = 0; i < 500; ++i) {
        EXPECT_EQ(first[i], static_cast<int>(i));
        EXPECT_EQ(second[i], 1000 + static_cast<int>(i));
    }
}

TEST(SerialQueue, KnowsWhenCodeRunsOnIt)
{
    SerialQueue queue("test.key");
    SerialQueue other("test.other");
    bool onQueue = false, onOther = true;
    queue.sync([&] {
        onQueue = queue.isCurrent();
        onOther = other.isCurrent();
    });
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(onOther);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, SyncFromItsOwnJobRunsInline)
{
    SerialQueue queue("test.reentry");
    int value = 0;
    queue.sync([&] { queue.sync([&] { value = 1; }); });
    EXPECT_EQ(value, 1);
}

TEST(SerialQueue, DestructionRunsTheQueuedJobsFirst)
{
    std::atomic<int> count = 0;
    {
        SerialQueue queue("test.drain");
        for (int i = 0; i < 100; ++i)
            queue.async([&] { ++count; });
    }
    EXPECT_EQ(count, 100);
}

TEST(SerialQueue, MayBeReleasedByItsOwnLastJob)
{
    auto queue = std::make_shared<SerialQueue>("test.self");
    std::atomic<bool> ran = false;
    SerialQueue *raw = queue.get();
    raw->async([owner = std::move(queue), &ran]() mutable {
        owner.reset(); // destroys the queue from its own thread
        ran = true;
    });
    for (int i = 0; i < 200 && !ran; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(ran);
}

// The job destroys the queue on the queue's thread just after the caller's async has returned;
// nothing of the destroyed queue may be touched once the job is handed over. The caller's return
// is signalled with a relaxed atomic, which orders nothing, so ThreadSanitizer reports any access
// async makes after handing the job over as a race with the destruction.
TEST(SerialQueue, AsyncTouchesNothingOfTheQueueOnceItsJobMayRun)
{
    for (int round = 0; round < 50; ++round) {
        auto queue = std::make_shared<SerialQueue>("test.release");
        std::atomic<bool> returned = false, ran = false;
        SerialQueue *raw = queue.get();
        raw->async([owner = std::move(queue), &returned, &ran]() mutable {
            while (!returned.load(std::memory_order_relaxed))
                std::this_thread::yield();
            owner.reset();
            ran.store(true, std::memory_order_release);
        });
        returned.store(true, std::memory_order_relaxed);
        while (!ran.load(std::memory_order_acquire))
            std::this_thread::yield();
    }
}
