#include "audio/MixerNode.h"

#include "audio/Dsp.h"
#include "audio/PlayerNode.h"

#include <algorithm>
#include <cmath>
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

// The first frame (or one past the last) at which any channel is not silent.
std::optional<uint32_t> firstSound(const float *const *channels, uint32_t count, uint32_t frames)
{
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < count; ++c)
            if (channels[c][i] != 0.0f)
                return i;
    return std::nullopt;
}

std::optional<uint32_t> endOfSound(const float *const *channels, uint32_t count, uint32_t frames)
{
    for (uint32_t i = frames; i > 0; --i)
        for (uint32_t c = 0; c < count; ++c)
            if (channels[c][i - 1] != 0.0f)
                return i;
    return std::nullopt;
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
    const bool waiting = m_tapState.load(std::memory_order_relaxed) == TapState::waitingForFirst;
    std::optional<uint32_t> firstLive;
    m_livePlayed = 0;
    for (const auto &lane : m_lanes) {
        const bool wasFlowing = lane->livePlayer && lane->livePlayer->isFlowing();
        const int64_t queuedBefore = lane->livePlayer ? lane->livePlayer->queuedFrames() : 0;
        if (lane->converter)
            lane->converter->render(lane->pointers.data(), frames);
        else
            lane->read(lane->pointers.data(), frames);
        // A player that began in this cycle began where its sound does (a resampler may hold
        // it back past the cycle: then with the cycle).
        if (waiting && lane->livePlayer && !wasFlowing && lane->livePlayer->isFlowing())
            firstLive =
                std::min(firstLive.value_or(frames),
                         firstSound(lane->pointers.data(), lane->channels, frames).value_or(0));
        // How far into this cycle the lane's player played what it was given, in output
        // frames, with what the reader holds back.
        if (lane->livePlayer && outputFormat() && lane->format) {
            const auto played =
                std::max<int64_t>(queuedBefore - lane->livePlayer->queuedFrames(), 0);
            const double ratio = outputFormat()->sampleRate() / lane->format->sampleRate();
            m_livePlayed = std::max(
                m_livePlayed,
                std::min(frames, uint32_t(std::ceil(double(played) * ratio)) + kReaderLag));
        }
        if (!lane->fold.empty())
            foldOntoStereo(lane->pointers.data(), lane->fold, out, frames);
        else
            mixChannels(lane->pointers.data(), lane->channels, out, channels, frames);
    }
    const float volume = m_outputVolume.load(std::memory_order_relaxed);
    if (volume != 1.0f)
        for (uint32_t c = 0; c < channels; ++c)
            dsp::scale(out[c], volume, frames);
    m_tapped = tapWindow(firstLive, out, frames);
}

std::pair<uint32_t, uint32_t> MixerNode::tapWindow(std::optional<uint32_t> firstLive,
                                                   const float *const *out, uint32_t frames)
{
    const uint32_t channels = outputFormat() ? outputFormat()->channelCount() : 0;
    const bool hasLive = std::any_of(m_lanes.begin(), m_lanes.end(),
                                     [](const auto &lane) { return lane->livePlayer != nullptr; });
    uint32_t first = 0;
    switch (m_tapState.load(std::memory_order_relaxed)) {
    case TapState::ended:
        return {0, 0};
    case TapState::waitingForFirst:
        m_waited += frames;
        if (hasLive && !firstLive) {
            if (m_endRequested.load(std::memory_order_relaxed) && liveInputsDrained()) {
                m_leadingSilence.store(m_waited);
                m_tapState.store(TapState::ended);
                return {0, 0};
            }
            if (m_waited <= m_maxWaitFrames)
                return {0, 0};
            // Nothing came in time: the recording's time so far is silence in the file.
            m_leadingSilence.store(m_waited - frames);
        }
        first = firstLive.value_or(0);
        m_framesBeforeTap.store(m_waited - frames + first);
        m_tapBegan.store(true);
        m_tapState.store(TapState::open);
        break;
    case TapState::open:
        break;
    }
    const bool ending = m_endRequested.load(std::memory_order_relaxed);
    if (!(ending || m_holdingDrained.load(std::memory_order_relaxed)) || !liveInputsDrained()) {
        holdBackSilence(0);
        m_dryCycles = 0;
        return {first, frames};
    }
    // Every live input has played what it was given; a reader or resampler may still hold its
    // last frames for a cycle or two. What follows the last sound waits until more sound shows
    // it was not the end; the tap ends once a cycle brings none.
    const uint32_t played = m_dryCycles++ == 0 ? m_livePlayed : 0;
    const uint32_t end =
        std::max({first, played, endOfSound(out, channels, frames).value_or(first)});
    if (end > first) {
        holdBackSilence(0);
        m_heldSilence = frames - end;
    } else {
        m_heldSilence += frames - first;
    }
    if (ending && (end == first || ++m_drainedCycles >= kMaxTailCycles)) {
        m_heldSilence = 0;
        m_tapState.store(TapState::ended);
    }
    return {first, end};
}

void MixerNode::holdBackSilence(uint32_t frames)
{
    // Silence held back is handed on before the frames after it, keeping their time.
    if (m_heldSilence > 0)
        feedTap(nullptr, 0, uint32_t(m_heldSilence));
    m_heldSilence = frames;
}

bool MixerNode::liveInputsDrained() const
{
    return std::all_of(m_lanes.begin(), m_lanes.end(), [](const auto &lane) {
        return !lane->livePlayer || lane->livePlayer->queuedFrames() == 0;
    });
}

} // namespace corvella
