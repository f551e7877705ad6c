#include "LivePlayerRig.h"
#include "capture/MicrophoneCapture.h"

#include <gtest/gtest.h>

#include <map>

using namespace corvella;

namespace {

constexpr double kRate = 48000;
constexpr int64_t kFrames = int64_t(kRate) * 20;
constexpr float kLevel = 0.25f;

struct Delivery {
    const char *name;
    uint32_t quantum;
    // Cycles from the one in which a buffer's last frame was captured to the one before whose
    // render the engine's worker hands it on; a half: in the middle of that cycle's render.
    double lateCycles;
};

int64_t timeOf(int64_t frame)
{
    return int64_t(1'000'000'000) + int64_t(double(frame) * 1e9 / kRate);
}

// The microphone's tap buffer beginning at `first`: a steady level with a click on every second.
std::shared_ptr<PcmBuffer> tapBuffer(int64_t first)
{
    const uint32_t frames = MicrophoneCapture::kTapFrames;
    auto buffer = PcmBuffer::create(*AudioFormat::standard(kRate, 2), frames);
    buffer->setFrameLength(frames);
    buffer->setCaptureTime(timeOf(first));
    buffer->setSampleTime(first);
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < frames; ++i)
            buffer->floatChannelData()[c][i] = (first + i) % int64_t(kRate) == 0 ? 1.0f : kLevel;
    return buffer;
}

class MicrophoneDelayTest : public ::testing::TestWithParam<Delivery> {};

} // namespace

// A microphone's tap buffer is complete only once its last frame is captured, and the engine's
// worker that hands it on is no real-time thread: on a loaded machine it comes a cycle or more
// after that. The delay the microphone is heard at leaves room for that, so none of its audio is
// left out as late and every frame plays at its time, at any quantum.
TEST_P(MicrophoneDelayTest, TapBuffersHandedOnLateStillPlayWholeAndOnTime)
{
    const Delivery delivery = GetParam();
    const uint32_t q = delivery.quantum;
    test::LivePlayerRig rig;
    ASSERT_TRUE(rig.start(
        kRate, "Microphone",
        std::chrono::nanoseconds(int64_t(MicrophoneCapture::kDeliveryFrames * 1e9 / kRate))));

    // Render cycle (by its first frame) before which each buffer is handed on.
    const auto wholeCycles = int64_t(delivery.lateCycles);
    const bool inTheMiddle = delivery.lateCycles > double(wholeCycles);
    std::map<int64_t, std::vector<int64_t>> handedOnBefore;
    for (int64_t first = 0; first < kFrames; first += MicrophoneCapture::kTapFrames) {
        const int64_t last = first + MicrophoneCapture::kTapFrames - 1;
        handedOnBefore[(last / q + wholeCycles) * q].push_back(first);
    }

    for (int64_t cycle = 0; cycle < kFrames; cycle += q) {
        rig.renderCycle(q, inTheMiddle ? q / 2 : 0, timeOf(cycle), [&] {
            for (const int64_t first : handedOnBefore[cycle])
                rig.schedule(tapBuffer(first));
        });
    }
    rig.engine.stop();

    const auto [begin, clicks, silent] = test::listen(rig.heard, size_t(kRate));
    ASSERT_LT(begin, size_t(kRate));
    EXPECT_EQ(silent, 0u) << "frames of silence in the microphone's audio";
    EXPECT_EQ(rig.lost->lostSeconds("Microphone"), 0.0);
    ASSERT_GT(clicks.size(), size_t(15));
    for (size_t click : clicks)
        ASSERT_EQ(click - clicks.front(), (click - clicks.front()) / size_t(kRate) * size_t(kRate))
            << "a click off its second at " << double(click) / kRate << " s";
}

INSTANTIATE_TEST_SUITE_P(Deliveries, MicrophoneDelayTest,
                         ::testing::Values(Delivery{"Quantum256AtOnce", 256, 0},
                                           Delivery{"Quantum256FourCyclesLate", 256, 4},
                                           Delivery{"Quantum512AtOnce", 512, 0},
                                           Delivery{"Quantum512TwoCyclesLate", 512, 2},
                                           Delivery{"Quantum1024AtOnce", 1024, 0},
                                           Delivery{"Quantum1024ACycleAndAHalfLate", 1024, 1.5},
                                           Delivery{"Quantum2048AtOnce", 2048, 0},
                                           Delivery{"Quantum2048HalfACycleLate", 2048, 0.5}),
                         [](const auto &info) { return std::string(info.param.name); });
