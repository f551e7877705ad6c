#include "audio/MixerNode.h"

#include "audio/Dsp.h"
#include "audio/PlayerNode.h"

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

void foldOntoStereo(const float *const *in, const std::vector<std::array<float, 2>> &fold,
                    float *const *out, uint32_t frames)
{
    for (size_t k = 0; k < fold.size(); ++k)
        for (uint32_t side = 0; side < 2; ++side)
            if (fold[k][side] != 0.0f)
                dsp::addScaled(in[k], fold[k][side], out[side], frames);
}

} // namespace

void MixerNode::Lane::read(float *const *out, uint32_t frames)
{
    if (!reader) {
        pullInput(*source, out, frames);
        return;
    }
    reader->render(out, frames, backlogLock->ratio());
    // Only a backlog that is being played says anything about the rates; a source that ran dry
    // was late or lost audio, which its timeline makes up for.
    if (livePlayer->ranDry())
        backlogLock->restartWindow();
    else if (livePlayer->isFlowing()) {
        // A player placed by capture time holds its time: lateness stands for a surplus.
        const int64_t target = livePlayer->startBacklog();
        const auto late = livePlayer->lateFrames();
        backlogLock->update(late ? target + *late : livePlayer->queuedFrames(), frames, target);
    }
}

MixerNode::MixerNode() = default;
MixerNode::~MixerNode() = default;

void MixerNode::setOutputVolume(float volume)
{
    m_outputVolume.store(std::clamp(volume, 0.0f, 1.0f), std::memory_order_relaxed);
}

// A lane whose input is unchanged is kept with its reader, rate lock and converter: made anew,
// they would begin from silence and forget the source's rate each time the output restarts.
std::optional<QString> MixerNode::prepareToRender(uint32_t maxFrames)
{
    const auto output = outputFormat();
    if (!output) {
        m_lanes.clear();
        m_preparedFor.reset();
        return QStringLiteral("mixer output is not connected");
    }
    if (m_preparedFor != std::pair(*output, maxFrames))
        m_lanes.clear();
    std::vector<std::unique_ptr<Lane>> lanes;
    for (const Input &input : inputs()) {
        if (auto kept = takeLane(input)) {
            lanes.push_back(std::move(kept));
            continue;
        }
        auto made = makeLane(input, *output, maxFrames);
        if (auto *problem = std::get_if<QString>(&made)) {
            m_lanes.clear();
            m_preparedFor.reset();
            return *problem;
        }
        lanes.push_back(std::move(std::get<std::unique_ptr<Lane>>(made)));
    }
    m_lanes = std::move(lanes);
    m_preparedFor = std::pair(*output, maxFrames);
    return std::nullopt;
}

std::unique_ptr<MixerNode::Lane> MixerNode::takeLane(const Input &input)
{
    for (auto &lane : m_lanes)
        if (lane && lane->source == input.source.get() && lane->format == input.format &&
            lane->livePlayer == input.source->livePlayer())
            return std::move(lane);
    return nullptr;
}

std::variant<std::unique_ptr<MixerNode::Lane>, QString>
MixerNode::makeLane(const Input &input, const AudioFormat &output, uint32_t maxFrames)
{
    auto lane = std::make_unique<Lane>();
    lane->source = input.source.get();
    lane->format = input.format;
    lane->channels = input.format.channelCount();
    lane->scratch.assign(lane->channels, std::vector<float>(maxFrames));
    for (auto &channel : lane->scratch)
        lane->pointers.push_back(channel.data());
    if (output.channelCount() == 2 && lane->channels != 2)
        lane->fold = StereoFold::forChannelCount(lane->channels);
    const double inputRate = input.format.sampleRate();
    const bool convert = inputRate != output.sampleRate();
    lane->livePlayer = input.source->livePlayer();
    if (lane->livePlayer) {
        AudioNode *source = lane->source;
        const uint32_t frames =
            convert ? RateConverter::maxInputFrames(inputRate, output.sampleRate(), maxFrames)
                    : maxFrames;
        lane->reader = std::make_unique<VariableRateReader>(
            lane->channels, frames,
            [source](float *const *channels, uint32_t n) { pullInput(*source, channels, n); });
        lane->backlogLock.emplace(inputRate);
    }
    if (convert) {
        Lane *raw = lane.get();
        lane->converter = RateConverter::create(
            inputRate, output.sampleRate(), lane->channels, maxFrames,
            [raw](float *const *channels, uint32_t frames) { raw->read(channels, frames); });
        if (!lane->converter)
            return QStringLiteral("cannot convert %1 Hz to %2 Hz")
                .arg(input.format.sampleRate())
                .arg(output.sampleRate());
    }
    return lane;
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
            lane->read(lane->pointers.data(), frames);
        if (!lane->fold.empty())
            foldOntoStereo(lane->pointers.data(), lane->fold, out, frames);
        else
            mixChannels(lane->pointers.data(), lane->channels, out, channels, frames);
    }
    const float volume = m_outputVolume.load(std::memory_order_relaxed);
    if (volume != 1.0f)
        for (uint32_t c = 0; c < channels; ++c)
            dsp::scale(out[c], volume, frames);
}

} // namespace corvella
