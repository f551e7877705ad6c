#pragma once

#include "audio/AudioFormat.h"
#include "audio/PcmBuffer.h"
#include "audio/PlayerNode.h"
#include "engine/BoundedBufferScheduler.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvella::test {

// A live source on a clock of its own (`framesPerOutputFrame` of its frames for each of the
// output's) that clicks on one side once every true second; before each output block it hands
// on what its clock captured during that block, with the capture's sample times.
struct ClockedClickSource {
    static constexpr double kRate = 48000;

    ClockedClickSource(double framesPerOutputFrame, uint32_t onSide)
        : rate(framesPerOutputFrame), side(onSide)
    {
    }

    double rate;
    uint32_t side;
    std::shared_ptr<PlayerNode> player = std::make_shared<PlayerNode>();
    std::shared_ptr<BoundedBufferScheduler> scheduler;
    double owed = 0;
    int64_t frame = 0;
    int64_t second = 0;

    int64_t nextClick() const { return int64_t(std::ceil(double(second) * kRate * rate)); }

    void capture(uint32_t outputFrames, const BoundedBufferScheduler::FailureCallback &failure)
    {
        owed += outputFrames * rate;
        const auto frames = uint32_t(owed);
        owed -= frames;
        auto buffer = PcmBuffer::create(*AudioFormat::standard(kRate, 2), frames);
        buffer->setFrameLength(frames);
        buffer->setSampleTime(frame);
        for (int64_t at = nextClick(); at < frame + frames; at = nextClick()) {
            buffer->floatChannelData()[side][at - frame] = 1.0f;
            ++second;
        }
        frame += frames;
        scheduler->schedule(std::move(buffer), failure);
    }
};

// Finds the clicks of one side in the output as it streams by: each local peak above half.
struct ClickFinder {
    std::vector<int64_t> clicks;
    float before = 0, last = 0;
    int64_t position = 0;

    void scan(const float *samples, uint32_t frames)
    {
        for (uint32_t i = 0; i < frames; ++i, ++position) {
            if (last > 0.4f && last >= before && last > samples[i])
                clicks.push_back(position - 1);
            before = last;
            last = samples[i];
        }
    }
};

} // namespace corvella::test
