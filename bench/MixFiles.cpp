// Mixes WAV files offline through the recorder's own graph and file writer, as fast as the
// machine allows, so that its cost can be set beside other tools':
//
//     mix_files [--cycle FRAMES] OUTPUT.wav|OUTPUT.m4a INPUT GAIN [INPUT GAIN ...]
//
// Each input is decoded with libsndfile into capture-sized buffers that are scheduled on a player
// node, through a gain stage (the recorder's gain rule: the player attenuates, the equaliser's
// global gain boosts up to 1.5), into a record mixer whose 4096-frame tap at 48000 Hz stereo
// hands copies to a serial writer queue, which writes them to the audio file with the
// recorder's file settings. The main mixer is silent. The manual output driver is pulled in a
// loop instead of by a clock; the loop only waits when the tap or the writer falls behind, where
// a real recording would have failed.
#include "audio/AudioEngine.h"
#include "audio/AudioError.h"
#include "audio/AudioFile.h"
#include "audio/Dsp.h"
#include "audio/ManualOutputDriver.h"
#include "audio/SourceStrip.h"
#include "engine/RecordingFormat.h"
#include "support/SerialQueue.h"

#include <QFileInfo>
#include <QUrl>

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace corvella;

namespace {

constexpr double kRate = 48000;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kTapFrames = 4096;
// What one capture cycle delivers to a source's scheduler.
constexpr uint32_t kCaptureFrames = 1024;
constexpr uint32_t kDecodeFrames = 32 * kCaptureFrames;
// The tap's ring holds 32768 frames; staying within half of it means nothing is ever dropped.
constexpr int64_t kMaxTapLagFrames = 16384;
// The writer queue of a recording fails past 24 pending buffers; the tap may add four more
// after the loop checks, so it is held well below.
constexpr int64_t kMaxPendingWrites = 16;

struct Source {
    std::string path;
    float volume = 1;
    SNDFILE *file = nullptr;
    SF_INFO info{};
    AudioFormat format = *AudioFormat::standard(kRate, kChannels);
    SourceStrip strip;
    int64_t scheduled = 0;      // frames, at the source's rate
    std::vector<float> decoded; // interleaved, as read
    uint32_t decodedFrames = 0;
    uint32_t decodedPosition = 0;
    bool ended = false;
};

// Decodes ahead in large reads (the file is not what is measured) and schedules the next
// capture cycle in a buffer of its own. False at the end.
bool scheduleNext(Source &source)
{
    const auto channels = uint32_t(source.info.channels);
    if (source.decodedPosition == source.decodedFrames) {
        source.decoded.resize(size_t(kDecodeFrames) * channels);
        const sf_count_t read = sf_readf_float(source.file, source.decoded.data(), kDecodeFrames);
        source.decodedFrames = read > 0 ? uint32_t(read) : 0;
        source.decodedPosition = 0;
        if (source.decodedFrames == 0)
            return false;
    }
    const uint32_t frames = std::min(kCaptureFrames, source.decodedFrames - source.decodedPosition);
    const float *interleaved = source.decoded.data() + size_t(source.decodedPosition) * channels;
    source.decodedPosition += frames;
    auto buffer = PcmBuffer::create(source.format, kCaptureFrames);
    if (!buffer) {
        std::fprintf(stderr, "mix_files: out of memory\n");
        std::exit(1); // NOLINT(concurrency-mt-unsafe): the benchmark runs on one thread
    }
    buffer->setFrameLength(frames);
    float *const *data = buffer->floatChannelData();
    if (channels == 2)
        dsp::deinterleaveStereo(interleaved, data[0], data[1], frames);
    else
        for (uint32_t c = 0; c < channels; ++c)
            for (uint32_t i = 0; i < frames; ++i)
                data[c][i] = interleaved[size_t(i) * channels + c];
    // A full backlog would fail a recording; here the worker is merely behind, so wait for it.
    while (!source.strip.player->scheduleBuffer(buffer, nullptr))
        std::this_thread::yield();
    source.scheduled += frames;
    return true;
}

template <typename T> void waitWhile(const std::atomic<T> &value, auto &&condition)
{
    for (T seen = value.load(); condition(seen); seen = value.load())
        value.wait(seen);
}

int usage()
{
    std::fprintf(stderr, "usage: mix_files [--cycle FRAMES] OUTPUT.wav|OUTPUT.m4a "
                         "INPUT GAIN [INPUT GAIN ...]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    int arg = 1;
    uint32_t cycle = 1024;
    if (arg + 1 < argc && std::strcmp(argv[arg], "--cycle") == 0) {
        cycle = uint32_t(std::atoi(argv[arg + 1]));
        arg += 2;
        if (cycle == 0 || cycle > AudioEngine::kMaxFramesPerRender)
            return usage();
    }
    if (argc - arg < 3 || (argc - arg - 1) % 2 != 0)
        return usage();
    const QString outputPath = QFileInfo(QString::fromLocal8Bit(argv[arg++])).absoluteFilePath();
    const QString extension = QFileInfo(outputPath).suffix().toLower();
    const auto recordingFormat = recordingFormatFromRaw(extension);
    if (!recordingFormat)
        return usage();

    std::vector<Source> sources;
    int64_t totalFrames = 0; // at 48000 Hz
    for (; arg + 1 < argc; arg += 2) {
        Source source;
        source.path = argv[arg];
        source.volume = std::strtof(argv[arg + 1], nullptr);
        source.file = sf_open(source.path.c_str(), SFM_READ, &source.info);
        if (!source.file) {
            std::fprintf(stderr, "mix_files: %s: %s\n", source.path.c_str(), sf_strerror(nullptr));
            return 1;
        }
        const auto format =
            AudioFormat::standard(source.info.samplerate, uint32_t(source.info.channels));
        if (!format) {
            std::fprintf(stderr, "mix_files: %s: unsupported layout\n", source.path.c_str());
            return 1;
        }
        source.format = *format;
        totalFrames =
            std::max<int64_t>(totalFrames, int64_t(std::ceil(double(source.info.frames) * kRate /
                                                             double(source.info.samplerate))));
        sources.push_back(std::move(source));
    }

    const AudioFormat canonical = *AudioFormat::standard(kRate, kChannels);
    std::shared_ptr<AudioFile> file;
    try {
        file = std::make_shared<AudioFile>(
            QUrl::fromLocalFile(outputPath),
            fileSettings(*recordingFormat, canonical.sampleRate(), canonical.channelCount()));
    } catch (const AudioError &error) {
        std::fprintf(stderr, "mix_files: %s\n", qPrintable(error.localizedDescription()));
        return 1;
    }

    auto driver = std::make_shared<ManualOutputDriver>();
    AudioEngine engine(driver);
    auto recordMixer = std::make_shared<MixerNode>();
    engine.attach(recordMixer);
    engine.connect(recordMixer, engine.mainMixerNode(), canonical);
    engine.mainMixerNode()->setOutputVolume(0);
    for (auto &source : sources) {
        source.strip = SourceStrip::add(engine, recordMixer, source.format);
        source.strip.setVolume(source.volume);
    }

    auto writer = std::make_unique<SerialQueue>(QStringLiteral("app.corvella.CorvellaRecord.mix"));
    std::atomic<int64_t> tappedBuffers{0};
    std::atomic<int64_t> writtenBuffers{0};
    std::atomic<bool> failed{false};
    std::atomic<float> masterPeak{0};
    recordMixer->installTap(
        0, kTapFrames, canonical, [&](const PcmBuffer &buffer, const AudioTime &time) {
            masterPeak.store(
                std::max(masterPeak.load(std::memory_order_relaxed), peakLevel(buffer)),
                std::memory_order_relaxed);
            // The graph renders whole cycles; what lies past the longest input is not written.
            const int64_t start = time.sampleTime;
            if (start < totalFrames) {
                auto copy = copyBuffer(buffer);
                if (!copy) {
                    failed.store(true);
                } else {
                    copy->setFrameLength(
                        uint32_t(std::min<int64_t>(kTapFrames, totalFrames - start)));
                    writer->async([&, copy, file] {
                        try {
                            file->write(*copy);
                        } catch (const AudioError &error) {
                            std::fprintf(stderr, "mix_files: %s\n",
                                         qPrintable(error.localizedDescription()));
                            failed.store(true);
                        }
                        writtenBuffers.fetch_add(1);
                        writtenBuffers.notify_all();
                    });
                }
            } else {
                writtenBuffers.fetch_add(1);
                writtenBuffers.notify_all();
            }
            tappedBuffers.fetch_add(1);
            tappedBuffers.notify_all();
        });

    const auto began = std::chrono::steady_clock::now();
    try {
        engine.start();
    } catch (const AudioError &error) {
        std::fprintf(stderr, "mix_files: %s\n", qPrintable(error.localizedDescription()));
        return 1;
    }
    for (auto &source : sources)
        source.strip.player->play();

    std::vector<float> left(cycle), right(cycle);
    float *out[2] = {left.data(), right.data()};
    const int64_t renderFrames = (totalFrames + kTapFrames - 1) / kTapFrames * kTapFrames;
    for (int64_t pulled = 0; pulled < renderFrames && !failed.load(std::memory_order_relaxed);) {
        const auto frames = uint32_t(std::min<int64_t>(cycle, renderFrames - pulled));
        // Enough queued for this cycle, with room for the rate converter's look-ahead.
        for (auto &source : sources) {
            const int64_t needed =
                int64_t(double(pulled + frames) * source.info.samplerate / kRate) + 8192;
            while (!source.ended && source.scheduled < needed)
                source.ended = !scheduleNext(source);
        }
        waitWhile(tappedBuffers,
                  [&](int64_t tapped) { return pulled - tapped * kTapFrames > kMaxTapLagFrames; });
        waitWhile(writtenBuffers, [&](int64_t written) {
            return tappedBuffers.load() - written > kMaxPendingWrites;
        });
        driver->pull(out, frames);
        pulled += frames;
    }
    const int64_t expected = renderFrames / kTapFrames;
    waitWhile(tappedBuffers, [&](int64_t tapped) { return tapped < expected; });
    waitWhile(writtenBuffers, [&](int64_t written) { return written < expected; });
    engine.stop();
    recordMixer->removeTap(0);
    writer.reset();
    file.reset(); // finishes the file (for M4A: the remux into a plain MP4)
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    for (auto &source : sources)
        sf_close(source.file);
    if (failed.load())
        return 1;
    std::fprintf(stderr, "mix_files: %lld frames (%.1f s of audio) in %.2f s, peak %.3f\n",
                 static_cast<long long>(totalFrames), double(totalFrames) / kRate, seconds,
                 double(masterPeak.load()));
    return 0;
}
