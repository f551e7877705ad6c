#pragma once

#include <QString>
#include <QStringList>

#include <mutex>
#include <vector>

namespace corvella {

// Where a recording lost audio, gathered from the capture and tap threads and told to the user
// once, when the recording is saved. Any thread.
class LostAudioLog {
public:
    // `seconds` of `source` (empty: the whole recording) were lost `at` seconds into it.
    void add(const QString &source, double at, double seconds);
    // One line per source that lost audio, in the order of their first loss.
    QStringList warnings() const;
    double lostSeconds(const QString &source) const;

private:
    struct Entry {
        QString source;
        double firstAt = 0;
        double seconds = 0;
        double lastEnd = 0;
        int count = 0;
    };

    mutable std::mutex m_lock;
    std::vector<Entry> m_entries;
};

} // namespace corvella
