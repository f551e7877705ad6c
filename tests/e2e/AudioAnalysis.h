#pragma once

// Looking at recorded files the way a listener would: decode them, measure a tone's level with
// a Goertzel filter, and ask ffprobe what the container and codec are.

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace corvella::e2e {

struct DecodedAudio {
    int sampleRate = 0;
    int channelCount = 0;
    std::vector<std::vector<float>> channels; // one vector of samples per channel

    size_t frameCount() const { return channels.empty() ? 0 : channels.front().size(); }
    double seconds() const { return sampleRate > 0 ? double(frameCount()) / sampleRate : 0.0; }
};

// Decodes any file ffmpeg reads into 32-bit float at the file's own rate and channel count.
std::optional<DecodedAudio> decodeAudioFile(const QString &path);

// The amplitude (0…1 for a full-scale sine) of the tone at `frequency` in `samples` over
// [start, start + count): the mean of Hann-windowed Goertzel filters over 0.1 s blocks, so a
// tone a fraction of a percent off (a source read a little faster to catch up) keeps its level
// while tones a few tens of hertz apart stay apart.
double toneAmplitude(const std::vector<float> &samples, int sampleRate, double frequency,
                     size_t start = 0, size_t count = 0);

// Root mean square and peak of [start, start + count) (count 0: to the end).
double rms(const std::vector<float> &samples, size_t start = 0, size_t count = 0);
double peak(const std::vector<float> &samples, size_t start = 0, size_t count = 0);

// The first second in which the signal is above `threshold`, as a frame index; absent if never.
std::optional<size_t> firstFrameAbove(const std::vector<float> &samples, float threshold);

// The start of the first run of at least `length` frames at or below `threshold` that begins at or
// after `from`; absent if there is none. A hole in a steady tone.
std::optional<size_t> firstSilentRun(const std::vector<float> &samples, size_t from, size_t length,
                                     float threshold = 1e-4f);

// Amplitude ratio in decibels.
double decibels(double ratio);

// `ffprobe -show_streams -show_format` of the file as JSON; empty when it cannot be read.
QJsonObject probeFile(const QString &path);

} // namespace corvella::e2e
