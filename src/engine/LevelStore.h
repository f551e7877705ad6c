#pragma once

#include <QHash>
#include <QString>

#include <mutex>

namespace corvella {

// The highest peak per source id (and "master") since the level poll last emptied it, and each
// id's latest peak. Audio threads update it, the main thread takes it.
class LevelStore {
public:
    // Keeps the larger of the stored and the new level; a silent id is not stored. The level is
    // also the id's latest. Any thread.
    void updatePeak(float level, const QString &id);
    // Returns every stored peak and leaves the store empty. Any thread.
    QHash<QString, float> takePeaks();
    // Returns each id's latest level (silence included) and empties the stored peaks: what is
    // current when the peaks since the last poll are too old to show. Any thread.
    QHash<QString, float> takeLatest();

private:
    std::mutex m_lock;
    QHash<QString, float> m_peaks;
    QHash<QString, float> m_latest;
};

} // namespace corvella
