#pragma once

#include "audio/AudioNode.h"

#include <atomic>
#include <cstdint>

namespace corvella {

// An equaliser with no bands: what is left is its global gain, a pure gain stage. Its output
// has the format of its input.
class EqualizerUnit : public AudioNode {
public:
    explicit EqualizerUnit(uint32_t numberOfBands = 0);

    // In dB; -96...24 as an equaliser allows. Any thread.
    void setGlobalGain(float decibels);
    float globalGain() const { return m_globalGain.load(std::memory_order_relaxed); }

protected:
    std::optional<QString> prepareToRender(uint32_t maxFrames) override;
    void render(float *const *out, uint32_t frames) override;

private:
    std::atomic<float> m_globalGain{0.0f};
    std::atomic<float> m_linearGain{1.0f};
};

} // namespace corvella
