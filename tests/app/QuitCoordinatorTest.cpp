/*
 * Checks that a quit waits for a recording in progress to be finished, and that it happens once.
 * The fixture gives the coordinator a callback that counts quits instead of ending the program,
 * and that notes the state and the last engine's stop calls at that moment. The tests script how
 * long the fake engines take to start or stop, ask for a quit in the middle, and spin the event
 * loop until the callback has run.
 */
#include "app/QuitCoordinator.h"
#include "session/AppStateFixture.h"

#include <QElapsedTimer>

using namespace corvella;
using namespace corvella::test;
using namespace std::chrono_literals;

namespace {

// What the state and its engine looked like at the moment the application quit.
struct QuitMoment {
    // Both defaults differ from what the tests expect at a quit, so a callback that never ran
    // cannot pass for a good one.
    bool busy = true;
    int engineStops = -1;
};

class QuitCoordinatorTest : public AppStateTest {
protected:
    int quits = 0;
    QuitMoment atQuit;
    std::unique_ptr<QuitCoordinator> coordinator;

    void SetUp() override
    {
        // Runs first because the coordinator below is built on the base fixture's state.
        AppStateTest::SetUp();
        coordinator = std::make_unique<QuitCoordinator>(*state, [this] {
            ++quits;
            atQuit.busy = state->isBusy();
            // A quit while idle comes before there is an engine, and back() on an empty container
            // is undefined.
            atQuit.engineStops = engines.empty() ? 0 : engines.back()->stopCalls;
        });
        list({app(10, "org.a", "Alpha")});
        select("app:org.a");
    }
};

} // namespace

TEST_F(QuitCoordinatorTest, QuittingWhileIdleHappensAtOnce)
{
    EXPECT_EQ(coordinator->requestQuit(), QuitCoordinator::Reply::terminateNow);
    // The event loop has not been spun in between, so the callback ran inside requestQuit itself.
    EXPECT_EQ(quits, 1);
}

TEST_F(QuitCoordinatorTest, QuittingWhileRecordingWaitsUntilTheFileIsComplete)
{
    // A stop of 300 ms keeps the saving phase open long enough to see that the quit has not
    // happened yet.
    scriptEngine = [](FakeRecordingEngine &engine) { engine.stopDuration = 300ms; };
    record();
    EXPECT_EQ(coordinator->requestQuit(), QuitCoordinator::Reply::terminateLater);
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(state->isStoppingRecording());
    ASSERT_TRUE(spinUntil([&] { return quits > 0; }));
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(atQuit.busy);
    EXPECT_EQ(atQuit.engineStops, 1);
    EXPECT_TRUE(state->lastRecordingURL().has_value());
}

TEST_F(QuitCoordinatorTest, QuittingWhileAStartIsInProgressStopsTheNewRecordingFirst)
{
    scriptEngine = [](FakeRecordingEngine &engine) { engine.startDuration = 300ms; };
    state->toggleRecording();
    ASSERT_TRUE(state->isStartingRecording());
    EXPECT_EQ(coordinator->requestQuit(), QuitCoordinator::Reply::terminateLater);
    ASSERT_TRUE(spinUntil([&] { return quits > 0; }));
    ASSERT_EQ(engines.size(), 1u);
    // The start is neither abandoned nor repeated: one start runs to its end and one stop follows
    // before the quit.
    EXPECT_EQ(engines[0]->startCalls, 1);
    EXPECT_EQ(atQuit.engineStops, 1);
    EXPECT_FALSE(atQuit.busy);
}

TEST_F(QuitCoordinatorTest, QuittingWhileAStopIsInProgressWaitsForThatStop)
{
    scriptEngine = [](FakeRecordingEngine &engine) { engine.stopDuration = 300ms; };
    record();
    state->stopRecordingNow();
    ASSERT_TRUE(state->isStoppingRecording());
    EXPECT_EQ(coordinator->requestQuit(), QuitCoordinator::Reply::terminateLater);
    ASSERT_TRUE(spinUntil([&] { return quits > 0; }));
    // The count stays at one because the quit joins the stop that is already running instead of
    // asking for another.
    EXPECT_EQ(atQuit.engineStops, 1);
    EXPECT_FALSE(atQuit.busy);
}

TEST_F(QuitCoordinatorTest, ASecondQuitWhileWaitingJoinsTheFirst)
{
    scriptEngine = [](FakeRecordingEngine &engine) { engine.stopDuration = 200ms; };
    record();
    coordinator->requestQuit();
    EXPECT_EQ(coordinator->requestQuit(), QuitCoordinator::Reply::terminateLater);
    ASSERT_TRUE(spinUntil([&] { return quits > 0; }));
    // Spins on for longer than the 200 ms stop, so that a second quit from the second request
    // would be counted.
    spinFor(300ms);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(engines[0]->stopCalls, 1);
}

TEST_F(QuitCoordinatorTest, ClosingTheLastWindowQuitsOnlyWhenNoRecordingRunsOrStarts)
{
    scriptEngine = [](FakeRecordingEngine &engine) {
        engine.startDuration = 200ms;
        engine.stopDuration = 200ms;
    };
    EXPECT_TRUE(coordinator->shouldTerminateAfterLastWindowClosed());

    state->toggleRecording();
    ASSERT_TRUE(state->isStartingRecording());
    EXPECT_FALSE(coordinator->shouldTerminateAfterLastWindowClosed());
    coordinator->lastWindowClosed();
    // Closing the window during a start must not leave a quit pending, or the recording would be
    // ended once it had started.
    EXPECT_FALSE(coordinator->isWaitingToQuit());

    ASSERT_TRUE(spinUntil([&] { return state->isRecording(); }));
    EXPECT_FALSE(coordinator->shouldTerminateAfterLastWindowClosed());
    coordinator->lastWindowClosed();
    // Gives a quit that was wrongly queued the time to show itself before the count is checked.
    spinFor(50ms);
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(state->isRecording()) << "the tray item keeps the recording going";

    // Closing the window while a stop runs quits once that stop has finished.
    state->stopRecordingNow();
    ASSERT_TRUE(state->isStoppingRecording());
    // A running stop allows the quit, unlike a start or a recording, but the callback still waits
    // until the stop is done.
    EXPECT_TRUE(coordinator->shouldTerminateAfterLastWindowClosed());
    coordinator->lastWindowClosed();
    EXPECT_EQ(quits, 0);
    ASSERT_TRUE(spinUntil([&] { return quits > 0; }));
    EXPECT_FALSE(atQuit.busy);
}

TEST_F(QuitCoordinatorTest, QuitCompletesWithinTheDrainTimeWhenAStartOrStopHangs)
{
    struct Case {
        const char *name;
        std::function<void(FakeRecordingEngine &)> script;
        bool recordFirst;
    };
    // One hour acts as a hang, being far beyond both the 300 ms drain time and the 10 s limit of
    // the wait below.
    const Case cases[] = {
        {"start hangs", [](FakeRecordingEngine &engine) { engine.startDuration = 1h; }, false},
        {"stop hangs", [](FakeRecordingEngine &engine) { engine.stopDuration = 1h; }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh state, since the one before it is still stuck in its start or
        // stop.
        makeState();
        list({app(10, "org.a", "Alpha")});
        select("app:org.a");
        int drained = 0;
        QuitCoordinator bounded(
            *state, [&drained] { ++drained; }, nullptr, 300ms);
        scriptEngine = c.script;
        if (c.recordFirst)
            record();
        else
            state->toggleRecording();
        ASSERT_TRUE(state->isBusy());
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(bounded.requestQuit(), QuitCoordinator::Reply::terminateLater);
        ASSERT_TRUE(spinUntil([&] { return drained > 0; }, 10s));
        // The lower bound shows that the drain time was really waited for; 250 instead of 300
        // leaves room for a timer that fires early.
        EXPECT_GE(timer.elapsed(), 250);
        EXPECT_EQ(drained, 1);
        // Longer than another full drain time, so a timer firing twice would raise the count.
        spinFor(400ms);
        EXPECT_EQ(drained, 1) << "quits once";
    }
    state.reset(); // its recording never ends: nothing is left to wait for
}
