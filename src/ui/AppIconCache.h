#pragma once

#include "support/Task.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace corvella {

// The icons of running applications, fetched off the main thread once per key and kept for the
// 128 most recently inserted keys (evicted by order of insertion, not of use). Concurrent requests
// for one key share one fetch. Main thread.
class AppIconCache {
public:
    static constexpr int kMaximumCount = 128;

    // Finds the icon of the application with that pid; a null image when there is none.
    // Called off the main thread.
    using IconLookup = std::function<QImage(std::int32_t pid)>;

    // The application's cache, looking icons up through the default workspace.
    static AppIconCache &shared();

    explicit AppIconCache(IconLookup lookup);
    AppIconCache(const AppIconCache &) = delete;
    AppIconCache &operator=(const AppIconCache &) = delete;

    // The icon of the running application `pid`, cached under `key`; nothing when it cannot be
    // obtained (and then nothing is cached, so a later call tries again).
    Task<std::optional<QImage>> icon(std::int32_t pid, QString key);

    int count() const { return int(m_cache.size()); }
    bool contains(const QString &key) const { return m_cache.contains(key); }
    const QStringList &insertionOrder() const { return m_insertionOrder; }

private:
    IconLookup m_lookup;
    QHash<QString, QImage> m_cache;
    QHash<QString, Task<std::optional<QImage>>> m_loadingTasks;
    QStringList m_insertionOrder;
};

} // namespace corvella
