/*
 * Runs two click sources through a mixer for hours of audio, the first on a clock up to one
 * percent off and the second on the output's own, and checks that both stay in time. Each pass of
 * the loop lets both sources capture one block and then pulls one block from the output, so audio
 * time moves with the loop and not with the wall clock. The left channel is searched for the
 * clicks of the first source, the right one for those of the second.
 */
#include "audio/AudioEngine.h"
#include "audio/ManualOutputDriver.h"
#include "audio/PlayerNode.h"
#include "engine/BoundedBufferScheduler.h"
#include "engine/RecordingEngine.h"
#include "support/ClockedClicks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace corvella;

namespace {

constexpr double kRate = 48000;
// A tenth of a second at 48000, so an hour is 36000 blocks.
constexpr uint32_t kBlockFrames = 4800;
// The offset loop takes a backlog left by the start to its target over tens of seconds.
constexpr double kSettleSeconds = 300;

using LiveSource = test::ClockedClickSource;
using test::ClickFinder;

struct DriftCase {
    const char *name;
    double drift;
};

class SourceDriftTest : public ::testing::TestWithParam<DriftCase> {};

} // namespace

// Hours of a source on a faster or slower clock (one, or CORVELLA_DRIFT_HOURS) beside one on the
// output's clock, mixed as the recording engine mixes them: nothing fails, runs dry or is dropped,
// the clicks keep exactly one second of spacing, and the two sources end up aligned.
TEST_P(SourceDriftTest, KeepsASourceOnAnotherClockInTimeForHours)
{
    const double hours =
        std::getenv("CORVELLA_DRIFT_HOURS") ? std::atof(std::getenv("CORVELLA_DRIFT_HOURS")) : 1.0;
    auto output = std::make_shared<ManualOutputDriver>();
    AudioEngine engine(output);
    auto mix = std::make_shared<MixerNode>();
    const AudioFormat stereo = *AudioFormat::standard(kRate, 2);
    engine.attach(mix);
    ASSERT_TRUE(engine.connect(mix, engine.mainMixerNode(), stereo));
    auto lost = std::make_shared<LostAudioLog>();
    LiveSource sources[] = {LiveSource(1.0 + GetParam().drift, 0), LiveSource(1.0, 1)};
    for (LiveSource &source : sources) {
        engine.attach(source.player);
        ASSERT_TRUE(engine.connect(source.player, mix, stereo));
        source.player->setBacklogTarget(RecordingEngine::backlogTargetFrames(kRate));
        source.scheduler = std::make_shared<BoundedBufferScheduler>(
            source.player, RecordingEngine::kMaxPendingSourceBuffers);
        // Both sources share one log, so the single check for warnings covers them both.
        source.scheduler->setLostAudioLog(lost, source.side ? "Reference" : "Drifting");
    }
    engine.start();
    for (LiveSource &source : sources)
        source.player->play();

    QStringList failures;
    const auto failure = [&](const QString &message) { failures.append(message); };
    std::vector<float> left(kBlockFrames), right(kBlockFrames);
    float *channels[] = {left.data(), right.data()};
    ClickFinder found[2];
    const auto blocks = int64_t(hours * 3600 * kRate / kBlockFrames);
    // The first failure ends the run, so a broken case does not go on for hours.
    for (int64_t block = 0; block < blocks && failures.isEmpty(); ++block) {
        for (LiveSource &source : sources)
            source.capture(kBlockFrames, failure);
        output->pull(channels, kBlockFrames);
        found[0].scan(left.data(), kBlockFrames);
        found[1].scan(right.data(), kBlockFrames);
    }
    engine.stop();

    EXPECT_TRUE(failures.isEmpty()) << failures.join("; ").toStdString();
    EXPECT_TRUE(lost->warnings().isEmpty()) << lost->warnings().join("; ").toStdString();
    for (const ClickFinder &side : found) {
        ASSERT_GT(side.clicks.size(), size_t(hours * 3600) - 2);
        int64_t worst = 0;
        // Only pairs whose earlier click lies past 300 s, or 14400000 frames, count, because the
        // offset loop may still be moving the clicks before that.
        for (size_t i = 1; i < side.clicks.size(); ++i)
            if (side.clicks[i - 1] > int64_t(kSettleSeconds * kRate))
                worst = std::max(worst, std::abs(side.clicks[i] - side.clicks[i - 1] - 48000));
        EXPECT_LE(worst, 2) << "frames off one second between two clicks";
    }
    // Clicks are paired by index, so this is the last one that both lists have; the check above
    // has made sure that neither list is empty.
    const size_t last = std::min(found[0].clicks.size(), found[1].clicks.size()) - 1;
    EXPECT_LE(std::abs(found[0].clicks[last] - found[1].clicks[last]), 48)
        << "more than a millisecond apart at the end";
}

// Left uncorrected, one percent would add up to 36 s in an hour and 100 ppm to 0.36 s, both far
// beyond the 48 frames allowed at the end.
INSTANTIATE_TEST_SUITE_P(Clocks, SourceDriftTest,
                         ::testing::Values(DriftCase{"OnePercentSlow", -0.01},
                                           DriftCase{"HundredPpmSlow", -100e-6},
                                           DriftCase{"Same", 0.0},
                                           DriftCase{"HundredPpmFast", 100e-6},
                                           DriftCase{"OnePercentFast", 0.01}),
                         [](const auto &info) { return std::string(info.param.name); });
