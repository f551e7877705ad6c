// The AAC writer alone: the same seconds of test tones encoded into an M4A file as the recording's
// writer thread does it (4096-frame buffers, non-interleaved float), timed in thread CPU time,
// so the encoder's cost can be set beside `ffmpeg -c:a aac` on the same input:
//
//     aac_encode_bench [--seconds S] [--runs N] [--signal steady|decay] [--ftz] [--raw FILE]
//                      [--options OPTIONS] DIR
//
// `steady` is the live benchmark's three tones (330, 440, 550 Hz) mixed at a quarter each;
// `decay` strikes each tone once a second and lets it decay by 60 dB per 0.05 s, so most
// samples are tiny and some fall below the smallest normal float. `--ftz` sets flush-to-zero
// and denormals-are-zero on the encoding thread. `--raw` also writes the input as interleaved
// f32le for `ffmpeg -f f32le -ar 48000 -ac 2 -i FILE -c:a aac -b:a 256k OUT.m4a`. `--options`
// sets FFmpeg's encoder options over the writer's (`aac_pns=1:aac_tns=0`, as `-aac_pns 1
// -aac_tns 0` would for ffmpeg).
#include "audio/AacFileWriter.h"
#include "audio/AudioError.h"
#include "audio/AudioFileSettings.h"
#include "audio/FileAnchor.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <numbers>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

using namespace corvella;

namespace {

constexpr int kRate = 48000;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kWriteFrames = 4096;
constexpr double kTones[] = {330, 440, 550};

struct Options {
    double seconds = 60;
    int runs = 5;
    bool decay = false;
    bool ftz = false;
    std::string raw;
    QString encoderOptions;
    std::string dir;
};

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

std::vector<float> makeSignal(const Options &options, size_t frames)
{
    std::vector<float> mono(frames);
    // 60 dB per 0.05 s: a factor of 1e-3 every 2400 frames.
    const double decayPerFrame = std::pow(1e-3, 1.0 / (0.05 * kRate));
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const double envelope =
            options.decay ? std::pow(decayPerFrame, double(i % size_t(kRate))) : 1.0;
        double sum = 0;
        for (double tone : kTones)
            sum += 0.25 * std::sin(2 * std::numbers::pi * tone * t);
        mono[i] = float(sum * envelope);
    }
    return mono;
}

size_t subnormalCount(const std::vector<float> &samples)
{
    return size_t(std::count_if(samples.begin(), samples.end(),
                                [](float s) { return std::fpclassify(s) == FP_SUBNORMAL; }));
}

void writeRaw(const std::string &path, const std::vector<float> &mono)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return;
    for (float s : mono) {
        const float frame[kChannels] = {s, s};
        std::fwrite(frame, sizeof frame, 1, file);
    }
    std::fclose(file);
}

struct RunTimes {
    double encode = 0;
    double finish = 0;
};

RunTimes encodeOnce(const Options &options, const std::vector<float> &mono, int run)
{
    const QString path =
        QString::fromStdString(options.dir) + QStringLiteral("/run%1.m4a").arg(run);
    FileAnchor anchor(path);
    AudioFileSettings settings;
    settings.formatID = AudioFileSettings::kFormatMpeg4Aac;
    settings.sampleRate = kRate;
    settings.channelCount = kChannels;
    settings.encoderBitRate = AacFileWriter::kDefaultBitRate;
    AacFileWriter writer(anchor, settings, options.encoderOptions);
    // Each buffer is a fresh copy, as the writer thread gets them from the tap.
    std::vector<float> left(kWriteFrames), right(kWriteFrames);
    const double start = threadSeconds();
    for (size_t at = 0; at < mono.size(); at += kWriteFrames) {
        const size_t n = std::min<size_t>(kWriteFrames, mono.size() - at);
        std::memcpy(left.data(), mono.data() + at, n * sizeof(float));
        std::memcpy(right.data(), mono.data() + at, n * sizeof(float));
        const float *channels[kChannels] = {left.data(), right.data()};
        if (auto problem = writer.write(channels, uint32_t(n))) {
            std::fprintf(stderr, "write: %s\n", qPrintable(*problem));
            std::exit(1);
        }
    }
    const double encoded = threadSeconds();
    if (auto problem = writer.finish()) {
        std::fprintf(stderr, "finish: %s\n", qPrintable(*problem));
        std::exit(1);
    }
    return {encoded - start, threadSeconds() - encoded};
}

bool parse(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--seconds" && hasValue)
            options.seconds = std::atof(argv[++i]);
        else if (arg == "--runs" && hasValue)
            options.runs = std::atoi(argv[++i]);
        else if (arg == "--signal" && hasValue)
            options.decay = std::string(argv[++i]) == "decay";
        else if (arg == "--ftz")
            options.ftz = true;
        else if (arg == "--raw" && hasValue)
            options.raw = argv[++i];
        else if (arg == "--options" && hasValue)
            options.encoderOptions = QString::fromLocal8Bit(argv[++i]);
        else if (options.dir.empty() && arg[0] != '-')
            options.dir = arg;
        else
            return false;
    }
    return !options.dir.empty() && options.seconds > 0 && options.runs > 0;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: aac_encode_bench [--seconds S] [--runs N] "
                             "[--signal steady|decay] [--ftz] [--raw FILE] "
                             "[--options OPTIONS] DIR\n");
        return 2;
    }
    if (options.ftz) {
#if defined(__x86_64__) || defined(__i386__)
        _mm_setcsr(_mm_getcsr() | 0x8040); // flush-to-zero and denormals-are-zero
#endif
    }
    const std::vector<float> mono = makeSignal(options, size_t(options.seconds * kRate));
    if (!options.raw.empty())
        writeRaw(options.raw, mono);
    std::printf("%s, %.0f s, %zu subnormal input samples, ftz %s, options '%s'\n",
                options.decay ? "decay" : "steady", options.seconds, subnormalCount(mono),
                options.ftz ? "on" : "off", qPrintable(options.encoderOptions));
    const double perMinute = 60.0 / options.seconds;
    try {
        for (int run = 0; run < options.runs; ++run) {
            const RunTimes times = encodeOnce(options, mono, run);
            std::printf("run %d: encode %.2f CPU-s per minute, finish %.3f CPU-s\n", run,
                        times.encode * perMinute, times.finish);
        }
    } catch (const AudioError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.localizedDescription()));
        return 1;
    }
    return 0;
}
