/*
 * Makes click tracks with sox and measures delay from recordings of them. An index found by
 * clickOnsets in the reference signal can be passed to lagAround, which slides the reference's
 * window along the delayed signal. The functions share no state.
 */
#include "ClickAnalysis.h"

#include <QProcess>

#include <cmath>

namespace corvella::e2e {

bool writeClickTrack(const QString &path, const ClickTrack &track)
{
    constexpr double kBurstSeconds = 0.002;
    // sox's repeat counts the extra plays: 60 s at 0.5 s is 120 clicks, so 119. Repeats replay the
    // same noise, so a lag range reaching a neighbouring click can match that one as well.
    const int repeats = std::max(0, int(std::lround(track.seconds / track.interval)) - 1);
    QProcess sox;
    // One burst plus padding fills an interval: 0.002 s and 0.498 s by default, so the interval
    // must be longer than the burst. remix copies channel 1 to both sides; a 0 makes the right one
    // silent.
    sox.start("sox", {"-D",
                      "-n",
                      "-r",
                      "48000",
                      "-b",
                      "16",
                      "-c",
                      "2",
                      path,
                      "synth",
                      QString::number(kBurstSeconds),
                      "whitenoise",
                      "vol",
                      "0.6",
                      "pad",
                      "0",
                      QString::number(track.interval - kBurstSeconds),
                      "repeat",
                      QString::number(repeats),
                      "remix",
                      "1",
                      track.leftOnly ? "0" : "1"});
    return sox.waitForFinished(60000) && sox.exitStatus() == QProcess::NormalExit &&
           sox.exitCode() == 0;
}

std::vector<size_t> clickOnsets(const std::vector<float> &samples, size_t quiet, float threshold)
{
    std::vector<size_t> onsets;
    size_t silent = quiet; // the start counts as quiet
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) <= threshold) {
            ++silent;
            continue;
        }
        // Noise dips below the threshold within a burst too. Such dips are shorter than a suitable
        // `quiet`, so they start no new click.
        if (silent >= quiet)
            onsets.push_back(i);
        silent = 0;
    }
    return onsets;
}

std::optional<int64_t> lagAround(const std::vector<float> &reference,
                                 const std::vector<float> &delayed, size_t onset, int64_t minLag,
                                 int64_t maxLag, size_t window)
{
    // A little before the onset, so that the burst's first frames weigh in fully.
    const size_t begin = onset > window / 8 ? onset - window / 8 : 0;
    // With onset 1000 and window 480 this covers frames 940 to 1419, cut at the reference's end.
    const size_t end = std::min(reference.size(), begin + window);
    double energy = 0;
    for (size_t i = begin; i < end; ++i)
        energy += double(reference[i]) * reference[i];
    if (energy <= 0)
        return std::nullopt;
    std::optional<int64_t> best;
    double bestScore = 0;
    for (int64_t lag = minLag; lag <= maxLag; ++lag) {
        // Only lags that keep the whole window inside `delayed` are scored, so scores compare
        // equal numbers of frames.
        if (int64_t(begin) + lag < 0 || int64_t(end) + lag > int64_t(delayed.size()))
            continue;
        double score = 0;
        for (size_t i = begin; i < end; ++i)
            score += double(reference[i]) * delayed[size_t(int64_t(i) + lag)];
        // An exact copy scores `energy` times its gain: half gain passes the limit below, a fifth
        // does not. Inverted copies score negative and never win; on a tie the smaller lag stays.
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    // A match carries at least a quarter of the click's energy (gain, resampling and a partly
    // covered window lower it; unrelated noise does not come near).
    if (!best || bestScore < energy / 4)
        return std::nullopt;
    return best;
}

} // namespace corvella::e2e
