/*
 * Checks how audio levels get from the engine to the meters. Several threads may write peaks into
 * a store, a poll takes them out while a recording runs, and a tracker passes them to the
 * publishers that views subscribe to. The first tests use the store and the tracker alone; the
 * last runs a recording, so its values take the whole path.
 */
#include "AppStateFixture.h"

#include <cmath>

using namespace corvella;
using namespace corvella::test;
using namespace std::chrono_literals;

TEST(LevelStore, HoldsTheHighestPeakSinceItWasLastTakenAndSkipsSilence)
{
    LevelStore store;
    store.updatePeak(0.9f, "app:a");
    store.updatePeak(0.1f, "app:a");
    store.updatePeak(0.0f, "mic:m");
    store.updatePeak(0.3f, "master");
    store.updatePeak(0.4f, "master");
    const auto peaks = store.takePeaks();
    EXPECT_EQ(peaks, (QHash<QString, float>{{"app:a", 0.9f}, {"master", 0.4f}}));
    EXPECT_TRUE(store.takePeaks().isEmpty());
}

// What a view shown again starts from: each id's latest level, silence too, and not the loud
// peaks of the time it was hidden, which are dropped.
TEST(LevelStore, KeepsEachIdsLatestLevelAndTakingItDropsTheOldPeaks)
{
    LevelStore store;
    store.updatePeak(0.9f, "app:a");
    store.updatePeak(0.2f, "app:a");
    store.updatePeak(0.7f, "mic:m");
    store.updatePeak(0.0f, "mic:m");
    EXPECT_EQ(store.takeLatest(), (QHash<QString, float>{{"app:a", 0.2f}, {"mic:m", 0.0f}}));
    EXPECT_TRUE(store.takePeaks().isEmpty());
    store.updatePeak(0.4f, "app:a");
    EXPECT_EQ(store.takePeaks(), (QHash<QString, float>{{"app:a", 0.4f}}));
    EXPECT_EQ(store.takeLatest().value("app:a"), 0.4f);
}

TEST(LevelStore, TakesUpdatesFromRacingThreadsWithoutLosingTheMaximum)
{
    LevelStore store;
    std::vector<std::thread> writers;
    writers.reserve(4);
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&store, t] {
            // Thread t climbs to (t + 1) / 4, so just the fourth one reaches 1.0, at i = 2000.
            for (int i = 1; i <= 2000; ++i)
                store.updatePeak(float(i) / 2000.0f * float(t + 1) / 4.0f, "master");
        });
    }
    // Peaks are taken while the writers run, so a take that did not read and clear the store in
    // one step could drop the 1.0 for good.
    float seen = 0;
    for (int i = 0; i < 200; ++i)
        seen = std::max(seen, store.takePeaks().value("master", 0));
    for (auto &w : writers)
        w.join();
    seen = std::max(seen, store.takePeaks().value("master", 0));
    EXPECT_FLOAT_EQ(seen, 1.0f);
}

TEST(AudioLevelTracker, SendsOnlyToSubscribedIdsAndKeepsNoValueForLateSubscribers)
{
    AudioLevelTracker tracker;
    EXPECT_EQ(tracker.publisher("a"), tracker.publisher("a"));
    QList<float> a;
    QObject::connect(tracker.publisher("a"), &LevelPublisher::sent, [&](float v) { a << v; });
    // No publisher for b has been asked for yet: its level is kept in levelValues but sent to
    // nobody.
    tracker.update({{"a", 0.25f}, {"b", 0.5f}});
    EXPECT_EQ(a, QList<float>{0.25f});
    EXPECT_EQ(tracker.levelValues().value("b"), 0.5f);

    QList<float> b;
    QObject::connect(tracker.publisher("b"), &LevelPublisher::sent, [&](float v) { b << v; });
    EXPECT_TRUE(b.isEmpty());

    // The reset sends 0 to both publishers, and that is the first value b ever gets.
    tracker.reset();
    EXPECT_EQ(a.last(), 0.0f);
    EXPECT_EQ(b, QList<float>{0.0f});
    EXPECT_TRUE(tracker.levelValues().isEmpty());
}

TEST_F(AppStateTest, LevelPollShowsNewPeaksAtOnceAndDecaysQuietOnesToZero)
{
    list({app(10, "a.app", "A")});
    select("app:a.app");
    record();
    QList<float> shown;
    QObject receiver; // ends the subscription with the test
    QObject::connect(tracker.publisher("app:a.app"), &LevelPublisher::sent, &receiver,
                     [&](float v) { shown << v; });
    engines[0]->levelStore->updatePeak(0.5f, "app:a.app");
    ASSERT_TRUE(spinUntil([&] { return shown.size() >= 17; }, 5s));

    QList<float> expected;
    // Each poll without a new peak multiplies by 0.72: 0.5, 0.36, 0.2592 and so on, 15 values down
    // to 0.00504. The next, 0.0036, is under 0.005 and shows as 0.
    for (float v = 0.5f; v >= 0.005f; v *= 0.72f)
        expected << v;
    expected << 0.0f << 0.0f;
    ASSERT_GE(shown.size(), expected.size());
    // Values sent before the 0.5 peak are skipped, so the decay is compared from the peak on.
    const qsizetype first = shown.indexOf(0.5f);
    ASSERT_GE(first, 0);
    for (int i = 0; i < expected.size() && first + i < shown.size(); ++i)
        EXPECT_NEAR(shown[first + i], expected[i], 1e-6) << i;
    EXPECT_EQ(expected.size(), 17); // 0.5 … 0.00504, then 0

    // A louder peak shows at once, whatever the decay stands at.
    engines[0]->levelStore->updatePeak(0.9f, "app:a.app");
    engines[0]->levelStore->updatePeak(0.2f, "app:a.app");
    ASSERT_TRUE(spinUntil([&] { return shown.last() == 0.9f; }, 2s));
}
