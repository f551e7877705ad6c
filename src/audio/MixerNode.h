#pragma once

#include "audio/AudioNode.h"
#include "audio/RateConverter.h"

#include <atomic>
#include <memory>
#include <vector>

namespace corvella {

// Sums any number of inputs into its output format. Each input is converted first: its rate
// with libsoxr, its channels by spreading mono to every channel, averaging down to mono, or
// folding other layouts channel by channel.
class MixerNode : public AudioNode {
public:
    MixerNode();
    ~MixerNode() override;

    // 0...1, applied to the sum (and so seen by a tap on the output). Any thread.
    void setOutputVolume(float volume);
    float outputVolume() const { return m_outputVolume.load(std::memory_order_relaxed); }

protected:
    bool acceptsManyInputs() const override { return true; }
    std::optional<QString> prepareToRender(uint32_t maxFrames) override;
    void render(float *const *out, uint32_t frames) override;

private:
    struct Lane {
        AudioNode *source = nullptr;
        uint32_t channels = 0;
        std::vector<std::vector<float>> scratch;
        std::vector<float *> pointers;
        std::unique_ptr<RateConverter> converter;
    };

    std::atomic<float> m_outputVolume{1.0f};
    std::vector<std::unique_ptr<Lane>> m_lanes;
};

} // namespace corvella
