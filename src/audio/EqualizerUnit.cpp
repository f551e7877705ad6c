/*
 * Passes its first input through with one gain applied in place. setGlobalGain turns decibels into
 * a linear factor ahead of time, and render loads that factor once per cycle, so all channels of a
 * cycle get the same gain.
 */
#include "audio/EqualizerUnit.h"

#include "audio/Dsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvella {

EqualizerUnit::EqualizerUnit(uint32_t) {}

void EqualizerUnit::setGlobalGain(float decibels)
{
    // std::clamp would let NaN through; infinities also become 0 dB here, not a bound.
    if (!std::isfinite(decibels))
        decibels = 0;
    decibels = std::clamp(decibels, -96.0f, 24.0f);
    m_globalGain.store(decibels, std::memory_order_relaxed);
    // 6 dB gives about 1.995, and -96 dB about 0.000016, which is quiet but not zero.
    m_linearGain.store(std::pow(10.0f, decibels / 20.0f), std::memory_order_relaxed);
}

std::optional<QString> EqualizerUnit::prepareToRender(uint32_t)
{
    const auto output = outputFormat();
    if (!output || inputs().empty())
        return std::nullopt;
    const AudioFormat &input = inputs().front().format;
    if (input.sampleRate() != output->sampleRate() ||
        input.channelCount() != output->channelCount())
        return QStringLiteral("an equaliser cannot change the format it passes on");
    return std::nullopt;
}

void EqualizerUnit::render(float *const *out, uint32_t frames)
{
    const uint32_t channels = outputFormat() ? outputFormat()->channelCount() : 0;
    if (inputs().empty()) {
        for (uint32_t c = 0; c < channels; ++c)
            std::memset(out[c], 0, frames * sizeof(float));
        return;
    }
    // The input writes straight into `out`, hence the equal channel counts demanded in
    // prepareToRender.
    pullInput(*inputs().front().source, out, frames);
    const float gain = m_linearGain.load(std::memory_order_relaxed);
    if (gain != 1.0f)
        for (uint32_t c = 0; c < channels; ++c)
            dsp::scale(out[c], gain, frames);
}

} // namespace corvella
