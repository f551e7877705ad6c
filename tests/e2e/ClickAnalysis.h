#pragma once

// Clicks for measuring delays sample-accurately: a track of short noise bursts, where each burst
// begins, and by how many frames one signal lags another around a burst (cross-correlation).

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace corvella::e2e {

struct ClickTrack {
    double seconds = 60;
    double interval = 0.5; // from one burst's start to the next
    bool leftOnly = false; // the right channel silent, to tell two paths apart in a mix
};

// Writes the track as a 48000 Hz stereo 16-bit WAV with sox (2 ms of white noise per click, no
// dither, so the silence between clicks is exact); false when sox fails.
bool writeClickTrack(const QString &path, const ClickTrack &track);

// Frames where a click begins: the first frame above `threshold` after at least `quiet` frames at
// or below it.
std::vector<size_t> clickOnsets(const std::vector<float> &samples, size_t quiet,
                                float threshold = 0.02f);

// The lag in frames (minLag <= lag <= maxLag) at which `delayed` best matches the `window` frames
// of `reference` that begin a little before `onset`; absent when `delayed` holds nothing there
// that correlates (a click that never arrived).
std::optional<int64_t> lagAround(const std::vector<float> &reference,
                                 const std::vector<float> &delayed, size_t onset, int64_t minLag,
                                 int64_t maxLag, size_t window = 480);

} // namespace corvella::e2e
