// A long recording, simulated faster than real time: a source on a clock of its own beside one
// on the output's clock, mixed as the recording engine mixes them. Prints how far apart the two
// end, the worst click spacing, the audio lost or played dry, the CPU it took and peak memory.
//
//   long_recording_bench [HOURS [DRIFT_PPM]]     (defaults: 1 hour, +100 ppm)
#include "audio/AudioEngine.h"
#include "audio/ManualOutputDriver.h"
#include "audio/MixerNode.h"
#include "audio/PlayerNode.h"
#include "engine/BoundedBufferScheduler.h"
#include "engine/LostAudioLog.h"
#include "engine/RecordingEngine.h"
#include "support/ClockedClicks.h"

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace corvella;

namespace {

constexpr double kRate = 48000;
// Each simulated cycle captures this many frames per source and pulls as many from the output,
// about 21.3 ms of audio.
constexpr uint32_t kBlockFrames = 1024;
// Spacing between clicks counts only when the earlier click lies past this time, frame 14,400,000
// at 48000 Hz. A run of five minutes or less therefore reports a worst spacing of 0 because
// nothing was measured.
constexpr double kSettleSeconds = 300;

using ClickSource = test::ClockedClickSource;

// User and system time together, so work done in the kernel on the process's behalf counts too.
double cpuSeconds(const rusage &usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

// Time advances by blocks rather than by a clock: nothing in the loop sleeps, so a run goes as
// fast as the machine renders. Exits with 1 when a connection is refused.
int main(int argc, char **argv)
{
    const double hours = argc > 1 ? std::atof(argv[1]) : 1.0;
    // Parts per million become a fraction: 100 gives 0.0001, so the first source runs at 1.0001.
    // Over an hour that adds up to 0.36 s, or 17,280 frames.
    const double drift = (argc > 2 ? std::atof(argv[2]) : 100.0) * 1e-6;

    auto output = std::make_shared<ManualOutputDriver>();
    AudioEngine engine(output);
    auto mix = std::make_shared<MixerNode>();
    const AudioFormat stereo = *AudioFormat::standard(kRate, 2);
    engine.attach(mix);
    if (!engine.connect(mix, engine.mainMixerNode(), stereo))
        return 1;
    auto lost = std::make_shared<LostAudioLog>();
    ClickSource sources[] = {ClickSource(1.0 + drift, 0), ClickSource(1.0, 1)};
    for (ClickSource &source : sources) {
        engine.attach(source.player);
        if (!engine.connect(source.player, mix, stereo))
            return 1;
        source.player->setBacklogTarget(RecordingEngine::backlogTargetFrames(kRate));
        source.scheduler = std::make_shared<BoundedBufferScheduler>(
            source.player, RecordingEngine::kMaxPendingSourceBuffers);
        source.scheduler->setLostAudioLog(lost, source.side ? "Reference" : "Drifting");
    }
    engine.start();
    for (ClickSource &source : sources)
        source.player->play();

    int failures = 0;
    // A failure ends the loop before the next block, but the current one is finished, so the count
    // can exceed 1.
    const auto failure = [&](const QString &) { ++failures; };
    std::vector<float> left(kBlockFrames), right(kBlockFrames);
    float *channels[] = {left.data(), right.data()};
    test::ClickFinder found[2];
    const auto started = std::chrono::steady_clock::now();
    const auto blocks = int64_t(hours * 3600 * kRate / kBlockFrames);
    for (int64_t block = 0; block < blocks && failures == 0; ++block) {
        // Both sources deliver before the pull, so that the cycle being rendered can draw on audio
        // already handed over.
        for (ClickSource &source : sources)
            source.capture(kBlockFrames, failure);
        output->pull(channels, kBlockFrames);
        found[0].scan(left.data(), kBlockFrames);
        found[1].scan(right.data(), kBlockFrames);
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    uint64_t dry = 0;
    for (ClickSource &source : sources)
        dry += source.player->takeUnderrunFrames();
    engine.stop();

    // Clicks are expected 48,000 frames apart. A pair at 14,448,000 and 14,496,003 is 3 frames
    // off, and the largest such error on either side is kept.
    int64_t worst = 0;
    for (const test::ClickFinder &side : found)
        for (size_t i = 1; i < side.clicks.size(); ++i)
            if (side.clicks[i - 1] > int64_t(kSettleSeconds * kRate))
                worst =
                    std::max(worst, std::abs(side.clicks[i] - side.clicks[i - 1] - int64_t(kRate)));
    // Clicks are paired by their index, up to the last one both sides have. A click missed on one
    // side shifts the later pairs by about a second. With no click on a side the result is -1.
    const size_t last = std::min(found[0].clicks.size(), found[1].clicks.size());
    const int64_t apart =
        last ? std::abs(found[0].clicks[last - 1] - found[1].clicks[last - 1]) : -1;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);

    std::printf("simulated %.2f h, source %+.0f ppm, %u-frame cycles\n", hours, drift * 1e6,
                kBlockFrames);
    std::printf("failures: %d, clicks %zu / %zu\n", failures, found[0].clicks.size(),
                found[1].clicks.size());
    std::printf("apart at the end: %lld frames (%.3f ms)\n", static_cast<long long>(apart),
                double(apart) / kRate * 1000);
    std::printf("worst click spacing after %.0f s: %lld frames off a second\n", kSettleSeconds,
                static_cast<long long>(worst));
    std::printf("lost-audio warnings: %lld, frames played dry: %llu\n",
                static_cast<long long>(lost->warnings().size()),
                static_cast<unsigned long long>(dry));
    // Linux gives ru_maxrss in KiB, hence the division by 1024. The CPU time covers the whole
    // process including setup, while the speed uses the loop's wall time alone.
    std::printf("CPU %.2f s (%.4f CPU-s per recorded minute), %.0fx real time, peak RSS %.1f MiB\n",
                cpuSeconds(usage), cpuSeconds(usage) / (hours * 60), hours * 3600 / wall,
                double(usage.ru_maxrss) / 1024);
    // Only failures and lost-audio warnings decide the status; click spacing, final distance and
    // dry frames are just printed.
    return failures == 0 && lost->warnings().isEmpty() ? 0 : 2;
}
