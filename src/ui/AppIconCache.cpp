#include "ui/AppIconCache.h"

#include "capture/Workspace.h"

namespace corvella {

AppIconCache &AppIconCache::shared()
{
    static auto *cache =
        new AppIconCache([](std::int32_t pid) { return defaultWorkspace()->applicationIcon(pid); });
    return *cache;
}

AppIconCache::AppIconCache(IconLookup lookup) : m_lookup(std::move(lookup)) {}

Task<std::optional<QImage>> AppIconCache::icon(std::int32_t pid, QString key)
{
    if (auto cached = m_cache.constFind(key); cached != m_cache.cend())
        co_return *cached;
    if (auto loading = m_loadingTasks.constFind(key); loading != m_loadingTasks.cend()) {
        const Task<std::optional<QImage>> fetch = *loading;
        co_return co_await fetch;
    }

    const Task<std::optional<QImage>> fetch =
        startTask([lookup = m_lookup, pid]() -> Task<std::optional<QImage>> {
            co_return co_await runInBackground([lookup, pid]() -> std::optional<QImage> {
                QImage image;
                try {
                    image = lookup(pid);
                } catch (...) {
                    // A lookup that fails is an icon that cannot be obtained.
                }
                if (image.isNull())
                    return std::nullopt;
                return image;
            });
        });
    m_loadingTasks.insert(key, fetch);
    std::optional<QImage> result = co_await fetch;
    m_loadingTasks.remove(key);
    if (!result)
        co_return std::nullopt;
    if (m_cache.size() >= kMaximumCount && !m_insertionOrder.isEmpty())
        m_cache.remove(m_insertionOrder.takeFirst());
    m_cache.insert(key, *result);
    m_insertionOrder.append(key);
    co_return result;
}

} // namespace corvella
