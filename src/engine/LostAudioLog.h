#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace corvella {

// Where a recording lost audio, gathered from the capture and tap threads and told to the user
// once, when the recording is saved. Any thread.
class LostAudioLog {
public:
    // `seconds` of `source` (empty: the whole recording) were lost `at` seconds into it.
    void add(const QString &source, double at, double seconds);
    // The audio service went away `at` seconds into the recording, and came back: what sources
    // lose from then until it is back is told as one absence, with why.
    void serviceLeft(double at);
    void serviceReturned(double at);
    // One line per absence of the audio service, then one per source that lost audio otherwise,
    // in the order of their first loss.
    QStringList warnings() const;
    double lostSeconds(const QString &source) const;

private:
    struct Absence {
        double from = 0;
        std::optional<double> to;
        std::map<QString, double> lost; // by source
    };

    struct Entry {
        QString source;
        double firstAt = 0;
        double seconds = 0;
        double lastEnd = 0;
        int count = 0;
    };

    mutable std::mutex m_lock;
    std::vector<Entry> m_entries;
    std::vector<Absence> m_absences;
};

} // namespace corvella
