#include "audio/MixerNode.h"

#include "audio/Dsp.h"

#include <algorithm>
#include <cstring>

namespace corvella {

namespace {

// Adds `in` (inChannels) into `out` (outChannels): same layout channel by channel, mono to
// every channel, everything to mono as the average, otherwise output channel j takes the
// average of the input channels j, j + outChannels, ... (so surround folds onto stereo).
void mixChannels(const float *const *in, uint32_t inChannels, float *const *out,
                 uint32_t outChannels, uint32_t frames)
{
    if (inChannels == outChannels) {
        for (uint32_t c = 0; c < outChannels; ++c)
            dsp::addScaled(in[c], 1.0f, out[c], frames);
    } else if (inChannels == 1) {
        for (uint32_t c = 0; c < outChannels; ++c)
            dsp::addScaled(in[0], 1.0f, out[c], frames);
    } else {
        for (uint32_t j = 0; j < outChannels; ++j) {
            uint32_t count = 0;
            for (uint32_t k = j; k < inChannels; k += outChannels)
                ++count;
            const float gain = count ? 1.0f / float(count) : 0.0f;
            for (uint32_t k = j; k < inChannels; k += outChannels)
                dsp::addScaled(in[k], gain, out[j], frames);
        }
    }
}

} // namespace

MixerNode::MixerNode() = default;
MixerNode::~MixerNode() = default;

void MixerNode::setOutputVolume(float volume)
{
    m_outputVolume.store(std::clamp(volume, 0.0f, 1.0f), std::memory_order_relaxed);
}

std::optional<QString> MixerNode::prepareToRender(uint32_t maxFrames)
{
    m_lanes.clear();
    const auto output = outputFormat();
    if (!output)
        return QStringLiteral("mixer output is not connected");
    for (const Input &input : inputs()) {
        auto lane = std::make_unique<Lane>();
        lane->source = input.source.get();
        lane->channels = input.format.channelCount();
        lane->scratch.assign(lane->channels, std::vector<float>(maxFrames));
        for (auto &channel : lane->scratch)
            lane->pointers.push_back(channel.data());
        if (input.format.sampleRate() != output->sampleRate()) {
            AudioNode *source = lane->source;
            lane->converter = RateConverter::create(
                input.format.sampleRate(), output->sampleRate(), lane->channels, maxFrames,
                [source](float *const *channels, uint32_t frames) {
                    pullInput(*source, channels, frames);
                });
            if (!lane->converter)
                return QStringLiteral("cannot convert %1 Hz to %2 Hz")
                    .arg(input.format.sampleRate())
                    .arg(output->sampleRate());
        }
        m_lanes.push_back(std::move(lane));
    }
    return std::nullopt;
}

void MixerNode::render(float *const *out, uint32_t frames)
{
    const uint32_t channels = outputFormat() ? outputFormat()->channelCount() : 0;
    for (uint32_t c = 0; c < channels; ++c)
        std::memset(out[c], 0, frames * sizeof(float));
    for (const auto &lane : m_lanes) {
        if (lane->converter)
            lane->converter->render(lane->pointers.data(), frames);
        else
            pullInput(*lane->source, lane->pointers.data(), frames);
        mixChannels(lane->pointers.data(), lane->channels, out, channels, frames);
    }
    const float volume = m_outputVolume.load(std::memory_order_relaxed);
    if (volume != 1.0f)
        for (uint32_t c = 0; c < channels; ++c)
            dsp::scale(out[c], volume, frames);
}

} // namespace corvella
