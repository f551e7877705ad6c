// The cost of one render cycle of a recording-shaped graph: sources through players and gain
// stages into a record mixer with a tap, into the main mixer, pulled by the manual driver.
#include "audio/AudioEngine.h"
#include "audio/ManualOutputDriver.h"
#include "audio/SourceStrip.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace corvella;

namespace {

constexpr uint32_t kCycle = 1024;

void renderSources(benchmark::State &state, bool resample)
{
    const auto sources = uint32_t(state.range(0));
    const AudioFormat stereo48 = *AudioFormat::standard(48000, 2);
    const AudioFormat sourceFormat = resample ? *AudioFormat::standard(44100, 2) : stereo48;
    auto driver = std::make_shared<ManualOutputDriver>();
    AudioEngine engine(driver);
    auto recordMixer = std::make_shared<MixerNode>();
    engine.attach(recordMixer);
    engine.connect(recordMixer, engine.mainMixerNode(), stereo48);
    std::vector<std::shared_ptr<PlayerNode>> players;
    for (uint32_t i = 0; i < sources; ++i) {
        const SourceStrip strip = SourceStrip::add(engine, recordMixer, sourceFormat);
        strip.setVolume(1.2f); // a boost, so both stages work
        players.push_back(strip.player);
    }
    recordMixer->installTap(0, 4096, stereo48, [](const PcmBuffer &, const AudioTime &) {});
    engine.start();

    // Long buffers, rescheduled as they run out, so the players never fall silent.
    auto buffer = PcmBuffer::create(sourceFormat, 48000);
    buffer->setFrameLength(48000);
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < 48000; ++i)
            buffer->floatChannelData()[c][i] = 0.3f * std::sin(0.05f * float(i));
    for (auto &player : players) {
        for (int i = 0; i < 4; ++i)
            player->scheduleBuffer(buffer, nullptr);
        player->play();
    }

    std::vector<float> left(kCycle), right(kCycle);
    float *out[2] = {left.data(), right.data()};
    uint64_t frames = 0;
    for (auto _ : state) {
        driver->pull(out, kCycle);
        benchmark::DoNotOptimize(left.data());
        frames += kCycle;
        if (frames % 48000 < kCycle) {
            state.PauseTiming();
            for (auto &player : players)
                player->scheduleBuffer(buffer, nullptr);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(int64_t(frames));
    engine.stop();
}

void BM_RenderAt48k(benchmark::State &state)
{
    renderSources(state, false);
}

void BM_RenderResampling44k(benchmark::State &state)
{
    renderSources(state, true);
}

} // namespace

BENCHMARK(BM_RenderAt48k)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(BM_RenderResampling44k)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK_MAIN();
