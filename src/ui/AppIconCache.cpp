#include "ui/AppIconCache.h"

#include "capture/Workspace.h"
#include "support/BackgroundJob.h"

#include <QThreadPool>
#include <QTimer>

namespace corvella {

namespace {

// Created once and never destroyed: a thread stuck in a lookup must not hold up the end of the
// program, as one on Qt's shared pool would (the application waits for that pool as it ends).
QThreadPool &iconPool()
{
    static auto *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(AppIconCache::kThreadCount);
        return created;
    }();
    return *pool;
}

using Fetched = AppIconCache::Fetched;

// The lookup on the icon pool, or nothing (`hung`) once `timeout` passed without an answer.
Task<Fetched> fetch(AppIconCache::IconLookup lookup, std::int32_t pid,
                    std::chrono::milliseconds timeout)
{
    co_return co_await awaitCallback<Fetched>([=](const Completion<Fetched> &done) {
        startBackgroundJob(
            iconPool(),
            [lookup, pid, done] {
                QImage image;
                try {
                    image = lookup(pid);
                } catch (...) {
                    // A lookup that fails is an icon that cannot be obtained.
                }
                done(Fetched{image.isNull() ? std::nullopt : std::optional(image), false});
            },
            0);
        QTimer::singleShot(timeout, [done] { done(Fetched{std::nullopt, true}); });
    });
}

} // namespace

bool AppIconCache::waitForLookups(int timeoutMilliseconds)
{
    return waitForBackgroundJobs(iconPool(), timeoutMilliseconds);
}

AppIconCache &AppIconCache::shared()
{
    static auto *cache =
        new AppIconCache([](std::int32_t pid) { return defaultWorkspace()->applicationIcon(pid); });
    return *cache;
}

AppIconCache::AppIconCache(IconLookup lookup, std::chrono::milliseconds timeout)
    : m_lookup(std::move(lookup)), m_timeout(timeout)
{
}

Task<std::optional<QImage>> AppIconCache::icon(std::int32_t pid, QString key)
{
    if (auto cached = m_cache.constFind(key); cached != m_cache.cend())
        co_return *cached;
    if (m_hung.contains(key))
        co_return std::nullopt;
    if (auto loading = m_loadingTasks.constFind(key); loading != m_loadingTasks.cend()) {
        // A copy: the loading call removes the entry while this one waits.
        // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
        const Task<Fetched> running = *loading;
        co_return (co_await running).image;
    }

    const Task<Fetched> loading = fetch(m_lookup, pid, m_timeout);
    m_loadingTasks.insert(key, loading);
    const Fetched fetched = co_await loading;
    m_loadingTasks.remove(key);
    if (fetched.hung)
        m_hung.insert(key);
    const std::optional<QImage> &result = fetched.image;
    if (!result)
        co_return std::nullopt;
    if (m_cache.size() >= kMaximumCount && !m_insertionOrder.isEmpty())
        m_cache.remove(m_insertionOrder.takeFirst());
    m_cache.insert(key, *result);
    m_insertionOrder.append(key);
    co_return result;
}

} // namespace corvella
