/*
 * Exercises the coroutine type Task on a running Qt event loop: eager start, joining, exceptions,
 * cancellation and the thread a task resumes on. Each test starts a task and drives the loop with
 * waitFor, since a sleeping task goes on only while events are processed. The 2s limits against
 * sleeps of 60s make a cancellation that wakes nothing fail quickly.
 */
#include "support/Task.h"
#include "support/TestUtil.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;
using corvella::Task;
using corvella::test::spinUntil;
using corvella::test::waitFor;

namespace {

Task<int> answerAfter(std::chrono::milliseconds delay, int value)
{
    co_await corvella::sleepFor(delay);
    co_return value;
}

Task<void> failAfterSleep()
{
    co_await corvella::sleepFor(1ms);
    throw std::runtime_error("broken");
}

} // namespace

TEST(Task, RunsEagerlyUntilItsFirstSuspension)
{
    std::vector<int> steps;
    auto task = corvella::startTask([&]() -> Task<void> {
        steps.push_back(1);
        co_await corvella::sleepFor(1ms);
        steps.push_back(2);
    });
    // No event has been processed yet, so only the step before the sleep has run.
    EXPECT_EQ(steps, std::vector<int>{1});
    waitFor(task);
    EXPECT_EQ(steps, (std::vector<int>{1, 2}));
}

TEST(Task, JoinsOneTaskFromSeveralAwaitersWhoAllGetTheResult)
{
    auto shared = answerAfter(20ms, 42);
    // Takes the task by value, so each coroutine frame holds its own handle; both joins wait
    // before the 20 ms are over and both get 42 + 1.
    auto join = [](Task<int> t) -> Task<int> { co_return co_await t + 1; };
    auto first = join(shared);
    auto second = join(shared);
    EXPECT_EQ(waitFor(first), 43);
    EXPECT_EQ(waitFor(second), 43);
    EXPECT_EQ(waitFor(shared), 42);
}

TEST(Task, RethrowsTheExceptionOfAnAwaitedTask)
{
    auto outer = []() -> Task<std::string> {
        try {
            // The exception is thrown after a sleep, on a later turn of the event loop, and must
            // still arrive at this co_await.
            co_await failAfterSleep();
        } catch (const std::runtime_error &error) {
            co_return std::string(error.what());
        }
        co_return std::string("no error");
    }();
    EXPECT_EQ(waitFor(outer), "broken");
}

TEST(Task, CancellingWakesASleepEarlyAndTheSleepReportsIt)
{
    bool sleptFully = true;
    bool sawCancel = false;
    auto task = corvella::startTask([&]() -> Task<void> {
        // Cancelling does not unwind the coroutine: the sleep returns false and the body runs on
        // to the next line.
        sleptFully = co_await corvella::sleepFor(60s);
        sawCancel = co_await corvella::currentTaskCancelled();
    });
    corvella::test::spinFor(10ms);
    task.cancel();
    waitFor(task, 2s);
    EXPECT_FALSE(sleptFully);
    EXPECT_TRUE(sawCancel);
}

TEST(Task, ASleepStartedAfterCancellationEndsAtOnce)
{
    auto task = []() -> Task<bool> {
        co_await corvella::sleepFor(5ms);
        // The result of the first sleep is dropped, so the body gets here with the cancellation
        // already requested.
        co_return co_await corvella::sleepFor(60s);
    }();
    task.cancel(); // during the first sleep
    EXPECT_FALSE(waitFor(task, 2s));
}

TEST(Task, RunsBackgroundJobsOffTheMainThreadAndResumesOnIt)
{
    auto mainThread = QThread::currentThread();
    auto task = corvella::startTask([mainThread]() -> Task<bool> {
        QThread *jobThread =
            co_await corvella::runInBackground([] { return QThread::currentThread(); });
        // Both halves count: the job ran on another thread, and the code after the co_await is
        // back on the main one.
        co_return jobThread != mainThread &&QThread::currentThread() == mainThread;
    });
    EXPECT_TRUE(waitFor(task));
}

TEST(Task, ResumesOnTheMainThreadWhenACompletionIsCalledFromAnotherThread)
{
    auto mainThread = QThread::currentThread();
    std::atomic<int> calls = 0;
    auto task = corvella::startTask([&]() -> Task<int> {
        int value =
            co_await corvella::awaitCallback<int>([&](const corvella::Completion<int> &done) {
                std::thread([done, &calls] {
                    // Counted before done(7), so the count is set by the time waitFor returns. The
                    // thread holds its own copy of done, as it is detached.
                    ++calls;
                    done(7);
                    done(8); // ignored: a completion counts once
                }).detach();
            });
        EXPECT_EQ(QThread::currentThread(), mainThread);
        co_return value;
    });
    EXPECT_EQ(waitFor(task), 7);
    EXPECT_EQ(calls, 1);
}

TEST(Task, StartTaskKeepsTheCapturesOfItsCallableAlive)
{
    // The closure is a temporary, yet the body reads text after the sleep; a captured value lives
    // in the closure, not in the coroutine frame, so startTask has to hold on to it.
    auto task = corvella::startTask([text = std::string("kept")]() -> Task<std::string> {
        co_await corvella::sleepFor(5ms);
        co_return text;
    });
    EXPECT_EQ(waitFor(task), "kept");
}
