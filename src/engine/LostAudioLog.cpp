/*
 * Gathers losses of audio and words them as warnings. add gives a loss to the first absence of the
 * audio service that covers its time, or else to the single entry of its source. serviceLeft and
 * serviceReturned open and close absences, and must run before the losses they should cover, since
 * a loss is not moved afterwards. One lock guards both lists.
 */
#include "engine/LostAudioLog.h"

#include "support/Text.h"

#include <algorithm>
#include <cmath>

namespace corvella {

namespace {

// The largest distance between the end of one loss and the start of the next at which both count
// as one place.
constexpr double kSamePlaceSeconds = 0.1;
// A source's hole begins where its audio stopped, a little before the absence was noticed.
constexpr double kAbsenceLeadSeconds = 0.5;

QString duration(double seconds)
{
    return QString::number(seconds, 'f', seconds < 10 ? 2 : 1) + QStringLiteral(" s");
}

// Drops fractions and shows hours from 3600 seconds on: 75.9 becomes "1:15" and 3725 becomes
// "1:02:05".
QString clockTime(double seconds)
{
    const auto total = int64_t(std::floor(seconds));
    const QString minutesAndSeconds =
        QStringLiteral("%1:%2").arg((total / 60) % 60).arg(total % 60, 2, 10, QLatin1Char('0'));
    if (total < 3600)
        return minutesAndSeconds;
    return QStringLiteral("%1:%2").arg(total / 3600).arg(minutesAndSeconds.rightJustified(5, '0'));
}

} // namespace

void LostAudioLog::add(const QString &source, double at, double seconds)
{
    // Written as a negation so that NaN is turned away along with zero and negative lengths.
    if (!(seconds > 0))
        return;
    std::lock_guard lock(m_lock);
    for (Absence &absence : m_absences) {
        // An absence without an end covers whatever comes later. One from 20 to 25 takes a loss at
        // 19.6 but not one at 19.4.
        if (at >= absence.from - kAbsenceLeadSeconds && (!absence.to || at <= *absence.to)) {
            // Kept per source because several can lose the same stretch; warnings uses the largest
            // sum and does not add them up.
            absence.lost[source] += seconds;
            return;
        }
    }
    for (Entry &entry : m_entries) {
        if (entry.source == source) {
            // A loss that continues the previous one (a stall handed on in several pieces,
            // each said to be where its buffer begins) is the same place.
            if (std::abs(entry.lastEnd - at) > kSamePlaceSeconds)
                ++entry.count;
            // After a loss of 0.5 s at 10, one at 10.55 leaves the count at 1 and one at 12 raises
            // it to 2; the seconds add up either way.
            entry.seconds += seconds;
            entry.lastEnd = at + seconds;
            return;
        }
    }
    m_entries.push_back({source, at, seconds, at + seconds, 1});
}

void LostAudioLog::serviceLeft(double at)
{
    std::lock_guard lock(m_lock);
    // A repeated call during an open absence changes nothing, so only the last absence can lack an
    // end.
    if (m_absences.empty() || m_absences.back().to)
        m_absences.push_back({at, std::nullopt, {}});
}

void LostAudioLog::serviceReturned(double at)
{
    std::lock_guard lock(m_lock);
    if (!m_absences.empty() && !m_absences.back().to)
        m_absences.back().to = at;
}

QStringList LostAudioLog::warnings() const
{
    std::lock_guard lock(m_lock);
    QStringList lines;
    for (const Absence &absence : m_absences) {
        if (!absence.to) {
            lines.append(Text::tr("Audio was missing from %1 to the end: the audio service stopped "
                                  "and did not come back. The gap is silence in the file.")
                             .arg(clockTime(absence.from)));
            continue;
        }
        // As long as the source that was away longest.
        double missing = *absence.to - absence.from;
        // For an absence from 20 to 25 this starts at 5; a source that lost 5.4 raises it to 5.4,
        // and one that lost 3 does not lower it.
        for (const auto &[source, seconds] : absence.lost)
            missing = std::max(missing, seconds);
        lines.append(Text::tr("%1 of audio was missing at %2 while the audio service restarted, "
                              "and is silence in the file.")
                         .arg(duration(missing), clockTime(absence.from)));
    }
    for (const Entry &entry : m_entries) {
        const QString what = entry.source.isEmpty()
                                 ? Text::tr("of the recording")
                                 : Text::tr("of audio from %1").arg(entry.source);
        if (entry.count == 1)
            lines.append(Text::tr("%1 %2 was lost at %3 and is silence in the file.")
                             .arg(duration(entry.seconds), what, clockTime(entry.firstAt)));
        else
            lines.append(Text::tr("%1 %2 was lost in %n places, the first at %3, and is "
                                  "silence in the file.",
                                  nullptr, entry.count)
                             .arg(duration(entry.seconds), what, clockTime(entry.firstAt)));
    }
    return lines;
}

// Counts the source's own entry only: seconds that add put into an absence are not included.
double LostAudioLog::lostSeconds(const QString &source) const
{
    std::lock_guard lock(m_lock);
    for (const Entry &entry : m_entries)
        if (entry.source == source)
            return entry.seconds;
    return 0;
}

} // namespace corvella
