/*
 * Runs ffprobe and ffmpeg as child processes and measures the samples they yield. decodeAudioFile
 * takes the rate and channel count from probeFile, then splits ffmpeg's interleaved floats into
 * one vector per channel, the form the measuring functions take. toneAmplitude, rms and peak limit
 * their range through clampedCount, so a count of 0 means the same to each. Nothing is kept
 * between calls.
 */
#include "AudioAnalysis.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace corvella::e2e {

namespace {

// Returns the program's whole standard output, or an empty array when it could not start, crashed
// or exited with a nonzero code. Output of a failed program is dropped, so callers never parse
// half a result.
QByteArray run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(10000))
        return {};
    QByteArray out;
    // No event loop is needed: waitForReadyRead itself moves the process along and updates its
    // state. The 1 s is only the longest single wait, not a limit on the program's running time.
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(1000);
        out += process.readAllStandardOutput();
    }
    out += process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return out;
}

// Frames that can be read from `start`. Of 1000 samples, start 900 with count 300 gives 100, and
// so does count 0. A start at or past the end gives 0, which also keeps the unsigned subtraction
// from wrapping.
size_t clampedCount(const std::vector<float> &samples, size_t start, size_t count)
{
    if (start >= samples.size())
        return 0;
    const size_t available = samples.size() - start;
    return count == 0 ? available : std::min(count, available);
}

} // namespace

std::optional<DecodedAudio> decodeAudioFile(const QString &path)
{
    const QJsonObject probe = probeFile(path);
    const auto streams = probe.value("streams").toArray();
    if (streams.isEmpty())
        return std::nullopt;
    const QJsonObject stream = streams.first().toObject();
    DecodedAudio audio;
    // ffprobe prints sample_rate as a JSON string but channels as a number, hence the two
    // conversions. A field that is absent becomes 0 and is rejected below.
    audio.sampleRate = stream.value("sample_rate").toString().toInt();
    audio.channelCount = stream.value("channels").toInt();
    if (audio.sampleRate <= 0 || audio.channelCount <= 0)
        return std::nullopt;
    const QByteArray raw = run("ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-f", "f32le",
                                          "-acodec", "pcm_f32le", "-"});
    // The division drops an incomplete last frame: 8004 bytes of stereo, at 8 bytes a frame, are
    // 1000 frames.
    const size_t frames = size_t(raw.size()) / (sizeof(float) * size_t(audio.channelCount));
    audio.channels.assign(size_t(audio.channelCount), std::vector<float>(frames));
    const float *samples = reinterpret_cast<const float *>(raw.constData());
    for (size_t f = 0; f < frames; ++f) {
        // Samples are interleaved frame by frame: in stereo, the right sample of frame 3 is at 3 *
        // 2 + 1 = 7.
        for (size_t c = 0; c < size_t(audio.channelCount); ++c)
            audio.channels[c][f] = samples[f * size_t(audio.channelCount) + c];
    }
    return audio;
}

namespace {

double windowedGoertzel(const float *samples, size_t n, double omega)
{
    // The recurrence needs one cosine for the tone. The Hann weights fade both ends of the block,
    // so tones that do not fit a whole number of periods leak less into others.
    const double coefficient = 2.0 * std::cos(omega);
    double s1 = 0.0, s2 = 0.0, windowSum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n - 1));
        windowSum += w;
        const double s0 = w * samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double real = s1 - s2 * std::cos(omega);
    const double imaginary = s2 * std::sin(omega);
    // A real sine puts half its amplitude at the positive frequency, hence the 2. Dividing by the
    // sum of the weights undoes the window's attenuation.
    return 2.0 * std::sqrt(real * real + imaginary * imaginary) / windowSum;
}

} // namespace

double toneAmplitude(const std::vector<float> &samples, int sampleRate, double frequency,
                     size_t start, size_t count)
{
    const size_t n = clampedCount(samples, start, count);
    if (n < 2 || sampleRate <= 0)
        return 0.0;
    const double omega = 2.0 * std::numbers::pi * frequency / sampleRate;
    const size_t block = size_t(sampleRate) / 10;
    // At 48000 Hz a block is 4800 frames. Fewer than 9600 go through one filter as a whole; 10000
    // make two blocks, and the last 400 frames are left out of the mean.
    if (n < 2 * block)
        return windowedGoertzel(samples.data() + start, n, omega);
    const size_t blocks = n / block;
    double sum = 0.0;
    for (size_t b = 0; b < blocks; ++b)
        sum += windowedGoertzel(samples.data() + start + b * block, block, omega);
    return sum / double(blocks);
}

double rms(const std::vector<float> &samples, size_t start, size_t count)
{
    const size_t n = clampedCount(samples, start, count);
    if (n == 0)
        return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += double(samples[start + i]) * samples[start + i];
    return std::sqrt(sum / double(n));
}

double peak(const std::vector<float> &samples, size_t start, size_t count)
{
    const size_t n = clampedCount(samples, start, count);
    double p = 0.0;
    for (size_t i = 0; i < n; ++i)
        p = std::max(p, double(std::fabs(samples[start + i])));
    return p;
}

std::optional<size_t> firstFrameAbove(const std::vector<float> &samples, float threshold)
{
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > threshold)
            return i;
    }
    return std::nullopt;
}

std::optional<size_t> firstSilentRun(const std::vector<float> &samples, size_t from, size_t length,
                                     float threshold)
{
    size_t run = 0;
    for (size_t i = from; i < samples.size(); ++i) {
        // One louder frame starts the count again. With length 3 and silence from frame 10, the
        // run is complete at i = 12 and 12 + 1 - 3 = 10 is returned. A length of 0 finds nothing.
        run = std::fabs(samples[i]) <= threshold ? run + 1 : 0;
        if (length > 0 && run == length)
            return i + 1 - length;
    }
    return std::nullopt;
}

double decibels(double ratio)
{
    // The logarithm has no finite value at 0, so silence gets a very low finite level that can
    // still be compared. A ratio of 0.5 gives about -6 dB.
    return ratio > 0 ? 20.0 * std::log10(ratio) : -400.0;
}

QJsonObject probeFile(const QString &path)
{
    const QByteArray out = run(
        "ffprobe", {"-v", "error", "-print_format", "json", "-show_streams", "-show_format", path});
    // A failed run leaves empty bytes, which parse to a null document and so to an empty object;
    // decodeAudioFile then finds no streams.
    return QJsonDocument::fromJson(out).object();
}

} // namespace corvella::e2e
