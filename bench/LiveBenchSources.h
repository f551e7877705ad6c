#pragma once

// What the live benchmark's three sources play, and how to read back from a recording the phase
// relation they were mixed in.
//
// The AAC encoder's work on a mix of steady tones follows the tones' relative phase (its
// mid/side and rate decisions): the same three tones cost it two to three times as much in one
// relation as in another. Sources that start on their own, as players and recorders do, meet in
// a new relation in every recording, so two programs recording "the same" sources would each
// draw their own cost. Here every tone completes whole cycles in 512 frames (3, 4 and 5 times
// 93.75 Hz at 48000 Hz), and a stream starts, is delayed or misses a cycle only in whole
// quanta of the graph (a multiple of 512 frames), so the relation is the one built into the
// files (each source's offset in frames) whenever any player or recorder starts. Each file's
// relation is measured and printed, so a recording that did not get it shows.

#include <QProcess>
#include <QString>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace corvella::bench {

struct LiveTone {
    double frequency;
    double amplitude;
    int channels;
};
// Two applications (stereo) and the microphone's feed (mono).
constexpr LiveTone kLiveTones[] = {{281.25, 0.3, 2}, {375, 0.3, 2}, {468.75, 0.25, 1}};
constexpr int kLiveRate = 48000;
// The tones' common period in frames: 3, 4 and 5 cycles.
constexpr size_t kLivePeriod = 512;

// Writes `seconds` of source `index`'s tone, `offset` frames along, as undithered 16-bit WAV
// (sox would dither each channel on its own, a noise the encoder then codes too). True on success.
inline bool writeLiveTone(const QString &path, size_t index, int offset, double seconds)
{
    const LiveTone &tone = kLiveTones[index];
    const QString sine = QStringLiteral("%1*sin(2*PI*%2*(n+%3)/%4)")
                             .arg(tone.amplitude)
                             .arg(tone.frequency)
                             .arg(offset)
                             .arg(kLiveRate);
    const QString channels = tone.channels == 2 ? sine + '|' + sine : sine;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                  QStringLiteral("aevalsrc=%1:s=%2:d=%3").arg(channels).arg(kLiveRate).arg(seconds),
                  "-c:a", "pcm_s16le", path});
    return ffmpeg.waitForFinished(300000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
           ffmpeg.exitCode() == 0;
}

// The tones' relation, unchanged when the whole mix moves in time: for phases p1, p2, p3 of the
// three tones, 4 p1 - 3 p2 and 5 p2 - 4 p3 (in degrees, 0-360). Beside it, where in the tones'
// common period a recording began (p2 - p1 as frames 0-511, up to a constant the offsets set):
// where the encoder's frames fall on the mix.
struct ToneRelation {
    double first;
    double second;
    double start = 0;
};

inline double wrappedDegrees(double radians)
{
    const double degrees = std::fmod(radians * 180 / std::numbers::pi, 360.0);
    return degrees < -0.5 ? degrees + 360 : std::abs(degrees);
}

// The relation built into the files by the sources' offsets.
inline ToneRelation expectedRelation(const int (&offsets)[3])
{
    double phase[3];
    for (size_t i = 0; i < 3; ++i)
        phase[i] = 2 * std::numbers::pi * kLiveTones[i].frequency * offsets[i] / kLiveRate;
    return {wrappedDegrees(4 * phase[0] - 3 * phase[1]),
            wrappedDegrees(5 * phase[1] - 4 * phase[2])};
}

// The relation in `samples` over whole periods from `start`; absent when too short.
inline std::optional<ToneRelation> measuredRelation(const std::vector<float> &samples, size_t start)
{
    const size_t count = kLivePeriod * 93; // about a second
    if (samples.size() < start + count)
        return std::nullopt;
    double phase[3];
    for (size_t i = 0; i < 3; ++i) {
        const double omega = 2 * std::numbers::pi * kLiveTones[i].frequency / kLiveRate;
        double re = 0, im = 0;
        for (size_t n = 0; n < count; ++n) {
            re += samples[start + n] * std::sin(omega * double(n));
            im += samples[start + n] * std::cos(omega * double(n));
        }
        phase[i] = std::atan2(im, re); // of a sine starting at `start`
    }
    return ToneRelation{wrappedDegrees(4 * phase[0] - 3 * phase[1]),
                        wrappedDegrees(5 * phase[1] - 4 * phase[2]),
                        wrappedDegrees(phase[1] - phase[0]) / 360 * double(kLivePeriod)};
}

// How far apart two relations are, in degrees (the larger of the two angles' distances).
inline double relationDistance(ToneRelation a, ToneRelation b)
{
    const auto angle = [](double x, double y) {
        const double d = std::fmod(std::abs(x - y), 360.0);
        return std::min(d, 360 - d);
    };
    return std::max(angle(a.first, b.first), angle(a.second, b.second));
}

} // namespace corvella::bench
