#pragma once

// Test signals for the AAC benchmarks, stereo at 48000 Hz, made the same on every run: pink
// noise, a music-like mix, a hard-panned high-frequency part over a centred bed, and clicks
// after silence.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace corvella::bench {

inline constexpr int kSignalRate = 48000;

struct Stereo {
    std::vector<float> left, right;
    size_t frames() const { return left.size(); }
};

// Deterministic white noise in [-1, 1).
class Noise {
public:
    explicit Noise(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    float next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return float(double(m_state >> 11) / double(1ull << 52) - 1.0);
    }

private:
    uint64_t m_state;
};

// Pink (-3 dB per octave) noise from white noise through Paul Kellet's filter.
class PinkNoise {
public:
    explicit PinkNoise(uint64_t seed) : m_white(seed) {}
    float next()
    {
        const float w = m_white.next();
        m_b[0] = 0.99886f * m_b[0] + w * 0.0555179f;
        m_b[1] = 0.99332f * m_b[1] + w * 0.0750759f;
        m_b[2] = 0.96900f * m_b[2] + w * 0.1538520f;
        m_b[3] = 0.86650f * m_b[3] + w * 0.3104856f;
        m_b[4] = 0.55000f * m_b[4] + w * 0.5329522f;
        m_b[5] = -0.7616f * m_b[5] - w * 0.0168980f;
        const float pink =
            m_b[0] + m_b[1] + m_b[2] + m_b[3] + m_b[4] + m_b[5] + m_b[6] + w * 0.5362f;
        m_b[6] = w * 0.115926f;
        return pink * 0.11f;
    }

private:
    Noise m_white;
    float m_b[7] = {};
};

inline Stereo silence(double seconds)
{
    const auto n = size_t(seconds * kSignalRate);
    return {std::vector<float>(n), std::vector<float>(n)};
}

// Independent pink noise in each channel at about -20 dBFS.
inline Stereo pinkNoise(double seconds)
{
    Stereo out = silence(seconds);
    PinkNoise left(1), right(2);
    for (size_t i = 0; i < out.frames(); ++i) {
        out.left[i] = 0.5f * left.next();
        out.right[i] = 0.5f * right.next();
    }
    return out;
}

// A plucked note with eight harmonics falling off as 1/k, panned by `pan` (0 left, 1 right).
inline void addNote(Stereo &out, double start, double length, double frequency, double level,
                    double pan, int harmonics = 8)
{
    const auto from = size_t(start * kSignalRate);
    const auto to = std::min(out.frames(), size_t((start + length) * kSignalRate));
    const double gainLeft = std::cos(pan * std::numbers::pi / 2) * level;
    const double gainRight = std::sin(pan * std::numbers::pi / 2) * level;
    for (size_t i = from; i < to; ++i) {
        const double t = double(i - from) / kSignalRate;
        const double envelope = std::min(1.0, t / 0.005) * std::exp(-t * 3.0);
        const double vibrato = 0.003 * std::sin(2 * std::numbers::pi * 5.5 * t);
        double sample = 0;
        for (int k = 1; k <= harmonics && k * frequency < 20000; ++k)
            sample += std::sin(2 * std::numbers::pi * k * frequency * (1 + vibrato) * t) / k;
        out.left[i] += float(sample * envelope * gainLeft);
        out.right[i] += float(sample * envelope * gainRight);
    }
}

// Chords of plucked notes spread across the stereo field, a quiet pink-noise bed and hi-hat-
// like noise bursts eight times a second.
inline Stereo musicLike(double seconds)
{
    Stereo out = silence(seconds);
    constexpr double kChords[][3] = {
        {220.0, 277.2, 329.6}, {196.0, 246.9, 293.7}, {174.6, 220.0, 261.6}, {196.0, 246.9, 311.1}};
    for (int beat = 0; beat * 0.5 < seconds; ++beat) {
        const auto &chord = kChords[(beat / 4) % 4];
        for (int n = 0; n < 3; ++n)
            addNote(out, beat * 0.5, 1.5, chord[n] * (beat % 2 ? 2 : 1), 0.06, 0.2 + 0.3 * n);
        addNote(out, beat * 0.5, 0.5, chord[0] / 2, 0.15, 0.5, 4);
    }
    PinkNoise bed(3);
    Noise hats(4);
    float previous = 0;
    for (size_t i = 0; i < out.frames(); ++i) {
        const double sinceHat = double(i % (kSignalRate / 8)) / kSignalRate;
        const float white = hats.next();
        const float hat = float((white - previous) * 0.08 * std::exp(-sinceHat * 60));
        previous = white;
        const float b = 0.03f * bed.next();
        out.left[i] += b + hat * 0.8f;
        out.right[i] += b + hat * 0.5f;
    }
    return out;
}

// The high tones of the hard-panned signal, all in the left channel only.
inline constexpr double kPannedTones[] = {6500, 8000, 9500, 11000};

// A centred bed of low notes (nothing above 4 kHz) with tones between 6 and 12 kHz in the left
// channel only: the right channel must stay without them.
inline Stereo hardPannedHigh(double seconds)
{
    Stereo out = silence(seconds);
    for (int beat = 0; beat * 0.5 < seconds; ++beat)
        addNote(out, beat * 0.5, 1.0, beat % 2 ? 220.0 : 261.6, 0.2, 0.5, 8);
    for (size_t i = 0; i < out.frames(); ++i) {
        const double t = double(i) / kSignalRate;
        double high = 0;
        for (double tone : kPannedTones)
            high += 0.05 * std::sin(2 * std::numbers::pi * tone * t);
        out.left[i] += float(high);
    }
    return out;
}

// Where each click of `clicks` begins.
inline constexpr double kClickSpacing = 0.5;
inline constexpr double kFirstClick = 0.25;

// Clicks (bursts of noise dying away with a 1.3-ms time constant) after silence, twice a
// second, in both channels: what comes out before each onset is pre-echo.
inline Stereo clicks(double seconds)
{
    Stereo out = silence(seconds);
    Noise noise(5);
    for (double at = kFirstClick; at + kClickSpacing <= seconds; at += kClickSpacing) {
        const auto from = size_t(at * kSignalRate);
        for (size_t i = 0; i < 960 && from + i < out.frames(); ++i) {
            const double envelope = std::exp(-double(i) / 64.0);
            const float s = float(0.8 * envelope * noise.next());
            out.left[from + i] = s;
            out.right[from + i] = s;
        }
    }
    return out;
}

// The live benchmark's three tones (330, 440, 550 Hz at a quarter each), the same in both
// channels.
inline Stereo liveTones(double seconds)
{
    Stereo out = silence(seconds);
    for (size_t i = 0; i < out.frames(); ++i) {
        const double t = double(i) / kSignalRate;
        double sum = 0;
        for (double tone : {330.0, 440.0, 550.0})
            sum += 0.25 * std::sin(2 * std::numbers::pi * tone * t);
        out.left[i] = out.right[i] = float(sum);
    }
    return out;
}

} // namespace corvella::bench
