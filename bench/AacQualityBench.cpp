// What FFmpeg's AAC encoder options cost and what they do to the sound at the recording's 256
// kbit/s, stereo, 48000 Hz: each set of options encodes the same signals through `AacFileWriter`
// (thread CPU time of the writes), the files are decoded by the ffmpeg program and set against
// their input:
//
//     aac_quality_bench [--seconds S] [--rounds N] [--options SET]... DIR
//
// - per-band SNR (third-octave bands 50 Hz-12.5 kHz, over 4096-frame Hann blocks) of pink noise
//   and of a music-like mix: the weakest band and the mean over the bands;
// - stereo separation: tones between 6 and 12 kHz in the left channel only, over a centred bed;
//   the right channel's energy in 6-12 kHz against the left's, over the file and in the worst
//   block;
// - pre-echo: what comes out 20 to 3 ms before a click that follows silence (the nearest 3 ms,
//   one short block, are masked by the click), against the click's own energy over 20 ms, the
//   worst click and the median;
// - CPU-s per minute of audio of the music-like mix and of the live benchmark's tones, medians
//   over the rounds, which take turns, and the tones' file's bit rate (the encoder is to hold
//   256 kbit/s).
// Without --options the sets compared are FFmpeg's defaults, the writer's choice, each tool
// turned off, mid/side forced and the fast coder. A set is given over the writer's choice.
#include "AacSignals.h"
#include "LoadAverage.h"

#include "audio/AacFileWriter.h"
#include "audio/AudioError.h"
#include "audio/AudioFileSettings.h"
#include "audio/FileAnchor.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

using namespace corvella;
using namespace corvella::bench;

using corvella::bench::loadAverage;

namespace {

constexpr size_t kBlock = 4096;
constexpr uint32_t kWriteFrames = 4096;

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double decibels(double ratio)
{
    return 10 * std::log10(std::max(ratio, 1e-15));
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Encodes `signal` into `path` as the writer thread does; the CPU seconds of the writes.
double encode(const Stereo &signal, const QString &path, const QString &options)
{
    FileAnchor anchor(path);
    AudioFileSettings settings;
    settings.formatID = AudioFileSettings::kFormatMpeg4Aac;
    settings.sampleRate = kSignalRate;
    settings.channelCount = 2;
    settings.encoderBitRate = AacFileWriter::kDefaultBitRate;
    AacFileWriter writer(anchor, settings, options);
    std::vector<float> left(kWriteFrames), right(kWriteFrames);
    const double start = threadSeconds();
    for (size_t at = 0; at < signal.frames(); at += kWriteFrames) {
        const size_t n = std::min<size_t>(kWriteFrames, signal.frames() - at);
        std::copy_n(signal.left.data() + at, n, left.data());
        std::copy_n(signal.right.data() + at, n, right.data());
        const float *channels[2] = {left.data(), right.data()};
        if (auto problem = writer.write(channels, uint32_t(n)))
            throw AudioError(0, *problem);
    }
    const double seconds = threadSeconds() - start;
    if (auto problem = writer.finish())
        throw AudioError(0, *problem);
    return seconds;
}

Stereo decode(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
                 {"-v", "error", "-i", path, "-f", "f32le", "-ac", "2", "-ar", "48000", "-"});
    ffmpeg.waitForFinished(120000);
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    const auto *samples = reinterpret_cast<const float *>(bytes.constData());
    Stereo out;
    for (qsizetype i = 0; i + 1 < bytes.size() / qsizetype(sizeof(float)); i += 2) {
        out.left.push_back(samples[i]);
        out.right.push_back(samples[i + 1]);
    }
    return out;
}

void fft(std::vector<std::complex<double>> &a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi / double(length));
        for (size_t i = 0; i < n; i += length) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < length / 2; ++k, w *= step) {
                const auto u = a[i + k], v = a[i + k + length / 2] * w;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
            }
        }
    }
}

// Power per bin of each Hann-windowed block of `samples` (hop half a block).
std::vector<std::vector<double>> blockSpectra(const std::vector<float> &samples)
{
    std::vector<std::vector<double>> spectra;
    std::vector<std::complex<double>> buffer(kBlock);
    for (size_t at = 0; at + kBlock <= samples.size(); at += kBlock / 2) {
        for (size_t i = 0; i < kBlock; ++i) {
            const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / kBlock);
            buffer[i] = samples[at + i] * window;
        }
        fft(buffer);
        std::vector<double> power(kBlock / 2);
        for (size_t k = 0; k < kBlock / 2; ++k)
            power[k] = std::norm(buffer[k]);
        spectra.push_back(std::move(power));
    }
    return spectra;
}

double bandEnergy(const std::vector<double> &power, double low, double high)
{
    const double binHz = double(kSignalRate) / kBlock;
    double sum = 0;
    for (auto k = size_t(std::ceil(low / binHz)); k < power.size() && double(k) * binHz < high; ++k)
        sum += power[k];
    return sum;
}

// The decoded channel against its input: the difference's share of each band.
struct BandSnr {
    double weakest = 1e9, weakestAt = 0, mean = 0;
};

BandSnr bandSnr(const std::vector<float> &input, const std::vector<float> &decoded)
{
    const size_t n = std::min(input.size(), decoded.size());
    std::vector<float> error(n);
    for (size_t i = 0; i < n; ++i)
        error[i] = decoded[i] - input[i];
    const auto in = blockSpectra(std::vector<float>(input.begin(), input.begin() + long(n)));
    const auto err = blockSpectra(error);
    std::vector<std::pair<double, double>> bands; // centre, SNR
    double loudest = 0;
    std::vector<double> signalEnergy, errorEnergy, centres;
    for (double centre = 50; centre <= 12600; centre *= std::pow(2.0, 1.0 / 3)) {
        const double low = centre * std::pow(2.0, -1.0 / 6), high = centre * std::pow(2.0, 1.0 / 6);
        double s = 0, e = 0;
        for (size_t b = 0; b < in.size(); ++b) {
            s += bandEnergy(in[b], low, high);
            e += bandEnergy(err[b], low, high);
        }
        centres.push_back(centre);
        signalEnergy.push_back(s);
        errorEnergy.push_back(e);
        loudest = std::max(loudest, s);
    }
    BandSnr result;
    int counted = 0;
    for (size_t b = 0; b < centres.size(); ++b) {
        if (signalEnergy[b] < loudest * 1e-6)
            continue; // a band the signal hardly has
        const double snr = decibels(signalEnergy[b] / std::max(errorEnergy[b], 1e-30));
        result.mean += snr;
        ++counted;
        if (snr < result.weakest) {
            result.weakest = snr;
            result.weakestAt = centres[b];
        }
    }
    result.mean /= std::max(counted, 1);
    return result;
}

struct Separation {
    double overall = 0, worstBlock = -1e9;
};

// The right channel's 6-12 kHz energy against the left's.
Separation separation(const Stereo &decoded)
{
    const auto left = blockSpectra(decoded.left), right = blockSpectra(decoded.right);
    double l = 0, r = 0;
    Separation result;
    for (size_t b = 2; b < left.size(); ++b) { // past the start
        const double lb = bandEnergy(left[b], 6000, 12000), rb = bandEnergy(right[b], 6000, 12000);
        l += lb;
        r += rb;
        result.worstBlock = std::max(result.worstBlock, decibels(rb / std::max(lb, 1e-30)));
    }
    result.overall = decibels(r / std::max(l, 1e-30));
    return result;
}

struct PreEcho {
    double worst = -150, median = -150;
};

PreEcho preEcho(const Stereo &decoded)
{
    std::vector<double> ratios;
    const auto energy = [&](size_t from, size_t to) {
        double sum = 0;
        for (size_t i = from; i < to && i < decoded.frames(); ++i)
            sum += double(decoded.left[i]) * decoded.left[i] +
                   double(decoded.right[i]) * decoded.right[i];
        return sum;
    };
    const double seconds = double(decoded.frames()) / kSignalRate;
    for (double at = kFirstClick; at + kClickSpacing <= seconds; at += kClickSpacing) {
        const auto onset = size_t(std::lround(at * kSignalRate));
        const double before = energy(onset - 960, onset - 144), click = energy(onset, onset + 960);
        ratios.push_back(std::max(-150.0, decibels(before / std::max(click, 1e-30))));
    }
    if (ratios.empty())
        return {};
    return {*std::max_element(ratios.begin(), ratios.end()), median(ratios)};
}

struct Quality {
    BandSnr pink, music;
    Separation panned;
    PreEcho clicks;
};

struct Signals {
    Stereo pink, music, panned, clicks, tones;
};

Quality measure(const Signals &inputs, const QString &dir, const QString &options)
{
    Quality q;
    const auto roundTrip = [&](const Stereo &signal, const char *name) {
        const QString path = dir + QStringLiteral("/%1.m4a").arg(name);
        encode(signal, path, options);
        return decode(path);
    };
    const Stereo pink = roundTrip(inputs.pink, "pink");
    const BandSnr pinkLeft = bandSnr(inputs.pink.left, pink.left);
    const BandSnr pinkRight = bandSnr(inputs.pink.right, pink.right);
    q.pink = pinkLeft.weakest < pinkRight.weakest ? pinkLeft : pinkRight;
    q.pink.mean = (pinkLeft.mean + pinkRight.mean) / 2;
    const Stereo music = roundTrip(inputs.music, "music");
    const BandSnr musicLeft = bandSnr(inputs.music.left, music.left);
    const BandSnr musicRight = bandSnr(inputs.music.right, music.right);
    q.music = musicLeft.weakest < musicRight.weakest ? musicLeft : musicRight;
    q.music.mean = (musicLeft.mean + musicRight.mean) / 2;
    q.panned = separation(roundTrip(inputs.panned, "panned"));
    q.clicks = preEcho(roundTrip(inputs.clicks, "clicks"));
    return q;
}

struct Options {
    double seconds = 20;
    int rounds = 3;
    std::vector<QString> sets;
    QString dir;
};

// Each names noise substitution, which the writer turns off, so that FFmpeg's defaults are the
// first set and every other differs from one of the first two in one tool.
const char *const kDefaultSets[] = {
    "aac_pns=1", // FFmpeg 5.1's defaults: twoloop coder, all tools on, mid/side where it pays
    "aac_pns=0", // the writer's choice
    "aac_pns=1:aac_is=0",
    "aac_pns=1:aac_tns=0",
    "aac_pns=1:aac_ms=0",
    "aac_pns=1:aac_ms=1",
    "aac_pns=0:aac_is=0",
    "aac_pns=0:aac_tns=0",
    "aac_pns=0:aac_is=0:aac_tns=0",
    "aac_pns=1:aac_coder=fast",
    "aac_pns=0:aac_is=0:aac_coder=fast",
};

bool parse(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--seconds" && hasValue)
            options.seconds = std::atof(argv[++i]);
        else if (arg == "--rounds" && hasValue)
            options.rounds = std::atoi(argv[++i]);
        else if (arg == "--options" && hasValue)
            options.sets.push_back(QString::fromLocal8Bit(argv[++i]));
        else if (options.dir.isEmpty() && arg[0] != '-')
            options.dir = QString::fromLocal8Bit(argv[i]);
        else
            return false;
    }
    if (options.sets.empty()) {
        for (const char *set : kDefaultSets)
            options.sets.push_back(QString::fromLatin1(set));
    }
    return !options.dir.isEmpty() && options.seconds >= 2 && options.rounds > 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: aac_quality_bench [--seconds S] [--rounds N] "
                             "[--options SET]... DIR\n");
        return 2;
    }
    const Signals inputs{pinkNoise(options.seconds), musicLike(options.seconds),
                         hardPannedHigh(options.seconds), clicks(options.seconds),
                         liveTones(options.seconds)};
    const double perMinute = 60.0 / options.seconds;
    std::map<QString, std::vector<double>> musicCpu, tonesCpu;
    std::map<QString, double> tonesRate; // kbit/s of the file
    std::map<QString, Quality> quality;
    std::vector<double> loads;
    try {
        for (int round = 1; round <= options.rounds; ++round) {
            for (const QString &set : options.sets) {
                musicCpu[set].push_back(encode(inputs.music, options.dir + "/cpu.m4a", set) *
                                        perMinute);
                tonesCpu[set].push_back(encode(inputs.tones, options.dir + "/cpu.m4a", set) *
                                        perMinute);
                tonesRate[set] =
                    double(QFileInfo(options.dir + "/cpu.m4a").size()) * 8 / options.seconds / 1000;
                if (round == 1)
                    quality[set] = measure(inputs, options.dir, set);
            }
            loads.push_back(loadAverage());
            std::fprintf(stderr, "round %d of %d, load %.1f\n", round, options.rounds,
                         loads.back());
        }
    } catch (const AudioError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.localizedDescription()));
        return 1;
    }
    std::printf("%.0f s per signal, %d rounds, load %.0f (median); CPU-s per minute of audio "
                "(median, range); SNR and levels in dB\n",
                options.seconds, options.rounds, median(loads));
    std::printf("%-48s %18s %18s %6s %16s %16s %18s %16s\n", "options", "CPU music", "CPU tones",
                "kbit/s", "pink SNR min/avg", "music min/avg", "panned R/L all/max",
                "pre-echo max/med");
    for (const QString &set : options.sets) {
        const auto range = [](const std::vector<double> &v) {
            const auto [low, high] = std::minmax_element(v.begin(), v.end());
            char text[64];
            std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", median(v), *low, *high);
            return std::string(text);
        };
        const Quality &q = quality[set];
        std::printf("%-48s %18s %18s %6.0f %7.1f/%5.1f @%-5.0f %6.1f/%5.1f @%-5.0f %8.1f/%6.1f "
                    "%8.1f/%6.1f\n",
                    qPrintable(set), range(musicCpu[set]).c_str(), range(tonesCpu[set]).c_str(),
                    tonesRate[set], q.pink.weakest, q.pink.mean, q.pink.weakestAt, q.music.weakest,
                    q.music.mean, q.music.weakestAt, q.panned.overall, q.panned.worstBlock,
                    q.clicks.worst, q.clicks.median);
    }
    return 0;
}
