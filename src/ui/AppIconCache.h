#pragma once

#include "support/Task.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace corvella {

// The icons of running applications, fetched off the main thread once per key and kept for the
// 128 most recently inserted keys (evicted by order of insertion, not of use). Concurrent requests
// for one key share one fetch. Other programs name the icon files, so a lookup may hang: lookups
// run on a small pool of their own that nothing else waits for (never the shared pool that
// starting a recording needs), a request gives up after `timeout`, and a key whose lookup hung
// is not looked up again. Main thread.
class AppIconCache {
public:
    static constexpr int kMaximumCount = 128;
    static constexpr int kThreadCount = 2;
    static constexpr std::chrono::milliseconds kTimeout{3000};

    // Finds the icon of the application with that pid; a null image when there is none.
    // Called off the main thread.
    using IconLookup = std::function<QImage(std::int32_t pid)>;

    // The application's cache, looking icons up through the default workspace.
    static AppIconCache &shared();

    // Waits, at most `timeoutMilliseconds`, until no lookup runs on the icons' pool; false when
    // one still does. A lookup may be drawing an icon file with Qt's painter, which does not
    // outlive the application object: the program ends that way only once this is true.
    static bool waitForLookups(int timeoutMilliseconds);

    explicit AppIconCache(IconLookup lookup, std::chrono::milliseconds timeout = kTimeout);
    AppIconCache(const AppIconCache &) = delete;
    AppIconCache &operator=(const AppIconCache &) = delete;

    // The icon of the running application `pid`, cached under `key`; nothing when it cannot be
    // obtained (and then nothing is cached, so a later call tries again).
    Task<std::optional<QImage>> icon(std::int32_t pid, QString key);

    int count() const { return int(m_cache.size()); }
    bool contains(const QString &key) const { return m_cache.contains(key); }
    const QStringList &insertionOrder() const { return m_insertionOrder; }

    struct Fetched {
        std::optional<QImage> image;
        bool hung = false; // no answer within the timeout
    };

private:
    IconLookup m_lookup;
    std::chrono::milliseconds m_timeout;
    QSet<QString> m_hung;
    QHash<QString, QImage> m_cache;
    QHash<QString, Task<Fetched>> m_loadingTasks;
    QStringList m_insertionOrder;
};

} // namespace corvella
