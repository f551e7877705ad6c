/*
 * Updates both maps under one lock; both takers empty the peaks, and neither clears the latest
 * levels.
 */
#include "engine/LevelStore.h"

namespace corvella {

void LevelStore::updatePeak(float level, const QString &id)
{
    std::lock_guard guard(m_lock);
    m_latest.insert(id, level);
    auto found = m_peaks.find(id);
    if (found != m_peaks.end()) {
        if (level > *found)
            *found = level;
    } else if (level > 0) {
        m_peaks.insert(id, level);
    }
}

QHash<QString, float> LevelStore::takePeaks()
{
    std::lock_guard guard(m_lock);
    // Taking and emptying happen under the same lock, so no peak can arrive in between and be
    // lost.
    return std::exchange(m_peaks, {});
}

QHash<QString, float> LevelStore::takeLatest()
{
    std::lock_guard guard(m_lock);
    m_peaks.clear();
    return m_latest;
}

} // namespace corvella
