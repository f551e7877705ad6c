/*
 * Tests the icon cache against scripted lookups that count their calls. A request names a pid and
 * a key and gives a task; the tests wait for it on the event loop, then compare the number of
 * lookups with what the cache holds. The fixture tests cover shared requests, eviction and
 * processes that are gone. The AppIconCacheHangs tests block the lookup on a future instead, to
 * check the time limit, the threads used and the wait at the end, and they release that future
 * themselves, since a blocked lookup keeps its thread until then.
 */
#include "ui/AppIconCache.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>
#include <QHash>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>

using namespace corvella;
using namespace std::chrono_literals;

namespace {

// An icon per running pid; counts the lookups, which run off the main thread.
class IconLookupDouble {
public:
    std::atomic<int> lookups{0};
    std::mutex lock;
    std::set<int> running;
    std::atomic<int> delayMs{0};

    AppIconCache::IconLookup function()
    {
        // Captures this, so the double has to outlive the lookups made through the function.
        return [this](std::int32_t pid) {
            ++lookups;
            if (delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
            // Taken after the delay, so slow lookups do not queue behind one another.
            std::lock_guard guard(lock);
            if (!running.count(pid))
                return QImage();
            QImage image(4, 4, QImage::Format_ARGB32);
            // The hue follows the pid modulo 360: pid 42 gets hue 42, pid 361 wraps to 1.
            image.fill(QColor::fromHsv(pid % 360, 200, 200));
            return image;
        };
    }
};

class AppIconCacheTest : public ::testing::Test {
protected:
    // Declared before the cache, whose lookup function points into it, so it is built first and
    // destroyed last.
    IconLookupDouble lookup;
    AppIconCache cache{lookup.function()};
};

} // namespace

TEST_F(AppIconCacheTest, TwoRequestsForOneKeyAtOnceShareOneLookup)
{
    lookup.running = {42};
    // Keeps the first lookup running for 100 ms, so the second request comes while it is still
    // pending.
    lookup.delayMs = 100;
    auto first = cache.icon(42, "app:a|A");
    auto second = cache.icon(42, "app:a|A");
    const auto a = test::waitFor(first);
    const auto b = test::waitFor(second);
    ASSERT_TRUE(a && b);
    // Equal cache keys mean that both callers got the same image data, not two pictures that look
    // alike.
    EXPECT_EQ(a->cacheKey(), b->cacheKey());
    EXPECT_EQ(lookup.lookups, 1);
    EXPECT_EQ(cache.count(), 1);
    EXPECT_EQ(cache.insertionOrder(), QStringList{"app:a|A"});
}

TEST_F(AppIconCacheTest, ACachedIconIsReturnedWithoutALookup)
{
    lookup.running = {7};
    ASSERT_TRUE(test::waitFor(cache.icon(7, "k")));
    ASSERT_TRUE(test::waitFor(cache.icon(7, "k")));
    EXPECT_EQ(lookup.lookups, 1);
}

TEST_F(AppIconCacheTest, The129thIconEvictsTheFirstInsertedEvenIfItWasJustUsed)
{
    for (int pid = 1; pid <= 129; ++pid)
        lookup.running.insert(pid);
    for (int pid = 1; pid <= 128; ++pid)
        ASSERT_TRUE(test::waitFor(cache.icon(pid, QString::number(pid))));
    ASSERT_TRUE(test::waitFor(cache.icon(1, "1"))); // a hit does not move the key
    EXPECT_EQ(lookup.lookups, 128);

    // The cache holds 128 icons, so this one drives out key 1, the oldest insertion, although it
    // was read last.
    ASSERT_TRUE(test::waitFor(cache.icon(129, "129")));
    EXPECT_EQ(cache.count(), 128);
    EXPECT_FALSE(cache.contains("1"));
    EXPECT_TRUE(cache.contains("2"));

    // Lookup 130: 128 for the first keys, one for 129 and this one. Putting key 1 back evicts key
    // 2, now the oldest.
    ASSERT_TRUE(test::waitFor(cache.icon(1, "1")));
    EXPECT_EQ(lookup.lookups, 130) << "an evicted icon is fetched again";
    EXPECT_FALSE(cache.contains("2"));
}

TEST_F(AppIconCacheTest, AnApplicationThatQuitGivesNothingAndIsLookedUpAgainNextTime)
{
    // No pid is running yet, so the lookup gives a null image; the caller gets an empty optional
    // and nothing is stored.
    EXPECT_FALSE(test::waitFor(cache.icon(99, "gone")));
    EXPECT_EQ(cache.count(), 0);
    lookup.running = {99};
    EXPECT_TRUE(test::waitFor(cache.icon(99, "gone")));
    EXPECT_EQ(lookup.lookups, 2);
}

TEST_F(AppIconCacheTest, OnePidUnderTwoKeysIsFetchedAndCachedTwice)
{
    // The key alone identifies an entry, so a changed name under the same pid misses the cache.
    lookup.running = {5};
    ASSERT_TRUE(test::waitFor(cache.icon(5, "app:x|Old name")));
    ASSERT_TRUE(test::waitFor(cache.icon(5, "app:x|New name")));
    EXPECT_EQ(lookup.lookups, 2);
    EXPECT_EQ(cache.count(), 2);
}

TEST_F(AppIconCacheTest, ACancelledCallerDoesNotStopTheFetchFromBeingCached)
{
    lookup.running = {3};
    lookup.delayMs = 100;
    auto request = cache.icon(3, "k");
    request.cancel();
    // The cancelled request still finishes, and by then the icon is in the cache.
    test::waitFor(request);
    EXPECT_TRUE(cache.contains("k"));
}

// Lookups that never return (an icon path naming a pipe, a dead network mount) take none of the
// shared pool's threads, which starting a recording needs, and hold up no caller past the timeout.
TEST(AppIconCacheHangs, HungLookupsNeitherStarveTheSharedPoolNorHoldUpTheirCallers)
{
    std::promise<void> release;
    // Shared, because several lookups wait on the one promise.
    std::shared_future<void> released = release.get_future().share();
    // Shared with the lookups: those still queued run after the test, once released.
    auto lookups = std::make_shared<std::atomic<int>>(0);
    AppIconCache cache(
        [lookups, released](std::int32_t) {
            ++*lookups;
            released.wait();
            return QImage();
        },
        300ms);

    // Four more requests than the shared pool has threads: lookups run there would fill it and
    // leave none for the job below.
    const int count = QThreadPool::globalInstance()->maxThreadCount() + 4;
    std::vector<Task<std::optional<QImage>>> requests;
    for (int pid = 1; pid <= count; ++pid)
        requests.push_back(cache.icon(pid, QString::number(pid)));

    QElapsedTimer timer;
    timer.start();
    auto sharedPoolWork =
        startTask([]() -> Task<int> { co_return co_await runInBackground([] { return 42; }); });
    EXPECT_EQ(test::waitFor(sharedPoolWork, 2s), 42) << "the shared pool still runs work";
    for (auto &request : requests)
        EXPECT_FALSE(test::waitFor(request, 5s));
    // The requests were made together, so their 300 ms limits overlap instead of adding up.
    EXPECT_LT(timer.elapsed(), 4000);
    EXPECT_LE(lookups->load(), AppIconCache::kThreadCount) << "on a small pool of its own";

    const int before = lookups->load();
    EXPECT_FALSE(test::waitFor(cache.icon(1, "1"), 1s));
    EXPECT_EQ(lookups->load(), before) << "a lookup that hung is not tried again";
    // Frees the threads blocked in released.wait(), so that the lookups can drain.
    release.set_value();
}

// The program ends only once no lookup draws an icon: the wait tells a running lookup from none.
TEST(AppIconCacheHangs, TheEndWaitsForALookupStillRunning)
{
    // The wait is static and covers the lookups of other caches too, so a leftover one would spoil
    // the checks below.
    ASSERT_TRUE(AppIconCache::waitForLookups(10000)) << "a lookup of an earlier test still runs";
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> started{false};
    AppIconCache cache(
        [&started, released](std::int32_t) {
            started = true;
            released.wait();
            return QImage();
        },
        200ms);
    auto request = cache.icon(7, "7");
    // The request returns before its lookup has necessarily begun; from here on one is known to be
    // blocked.
    ASSERT_TRUE(test::spinUntil([&] { return started.load(); }, 5s));
    EXPECT_FALSE(AppIconCache::waitForLookups(100));
    EXPECT_FALSE(test::waitFor(request, 5s)); // the caller gave up; the lookup goes on
    // Zero milliseconds makes this a plain check without waiting.
    EXPECT_FALSE(AppIconCache::waitForLookups(0));
    release.set_value();
    EXPECT_TRUE(AppIconCache::waitForLookups(5000));
}
