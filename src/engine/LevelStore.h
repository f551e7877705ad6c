#pragma once

#include <QHash>
#include <QString>

#include <mutex>

namespace corvella {

// The highest peak per source id (and "master") since the level poll last emptied it.
// Audio threads update it, the main thread takes it.
class LevelStore {
public:
    // Keeps the larger of the stored and the new level; a silent id is not stored. Any thread.
    void updatePeak(float level, const QString &id);
    // Returns every stored peak and leaves the store empty. Any thread.
    QHash<QString, float> takePeaks();

private:
    std::mutex m_lock;
    QHash<QString, float> m_peaks;
};

} // namespace corvella
