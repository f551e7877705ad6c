/*
 * Converts in two steps: the channels are first mapped into m_mapped at the source rate, then that
 * is resampled, or merely copied when both rates are equal. The resampler carries its state from
 * one buffer to the next, so the buffers of a stream must go through one converter, in order. The
 * count of frames handed out grows only when a buffer is returned.
 */
#include "capture/CaptureConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace corvella {

std::unique_ptr<CaptureConverter> CaptureConverter::create(const AudioFormat &from,
                                                           const AudioFormat &to)
{
    // Written as a negated comparison so that a NaN rate is refused too; ratio() and the mean in
    // mapChannels() divide by these values.
    if (!(from.sampleRate() > 0) || !(to.sampleRate() > 0) || from.channelCount() == 0 ||
        to.channelCount() == 0)
        return nullptr;
    std::unique_ptr<CaptureConverter> converter(new CaptureConverter(from, to));
    if (from.sampleRate() != to.sampleRate()) {
        // Split samples, one array per channel, to match the layout of m_mapped and of the output
        // buffer.
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t error = nullptr;
        // Made for the target's channel count, since the mapping comes before the resampling.
        converter->m_soxr = soxr_create(from.sampleRate(), to.sampleRate(), to.channelCount(),
                                        &error, &io, &quality, nullptr);
        if (error || !converter->m_soxr)
            return nullptr;
    }
    converter->m_mapped.resize(to.channelCount());
    return converter;
}

CaptureConverter::~CaptureConverter()
{
    if (m_soxr)
        soxr_delete(m_soxr);
}

void CaptureConverter::mapChannels(const PcmBuffer &buffer)
{
    const uint32_t frames = buffer.frameLength();
    const uint32_t in = std::min(buffer.channelBufferCount(), m_from.channelCount());
    const uint32_t out = m_to.channelCount();
    float *const *data = buffer.floatChannelData();
    for (uint32_t c = 0; c < out; ++c) {
        std::vector<float> &target = m_mapped[c];
        // Starting from silence matters twice: the mean is summed onto it, and a target channel
        // without a source stays silent. From 2 channels to 4, the last two are zeros.
        target.assign(frames, 0.0f);
        if (!data || in == 0)
            continue;
        if (out == 1) {
            for (uint32_t i = 0; i < in; ++i)
                for (uint32_t f = 0; f < frames; ++f)
                    target[f] += data[i][f] / float(in);
        } else if (in == 1 || c < in) {
            std::copy_n(data[in == 1 ? 0 : c], frames, target.begin());
        }
    }
}

std::shared_ptr<PcmBuffer> CaptureConverter::convert(const PcmBuffer &buffer)
{
    mapChannels(buffer);
    const uint32_t frames = buffer.frameLength();
    // Room for twice the expected frames and 256 more, as the resampler may release frames it held
    // back earlier. For 480 frames from 48000 to 96000 Hz that is 960 * 2 + 256 = 2176.
    const auto room = m_soxr ? uint32_t(std::ceil(double(frames) * ratio())) * 2 + 256 : frames;
    auto converted = PcmBuffer::create(m_to, room);
    if (!converted || frames == 0)
        return nullptr;
    float *const *out = converted->floatChannelData();
    size_t produced = frames;
    if (m_soxr) {
        std::vector<const float *> in(m_mapped.size());
        std::vector<float *> to(m_mapped.size());
        produced = 0;
        // All of the input is taken, in more than one go should the room run short.
        for (size_t taken = 0; taken < frames && produced < room;) {
            for (size_t c = 0; c < m_mapped.size(); ++c) {
                in[c] = m_mapped[c].data() + taken;
                to[c] = out[c] + produced;
            }
            size_t consumed = 0, made = 0;
            // A call that neither takes nor makes anything would repeat forever, so it is treated
            // like an error.
            if (soxr_process(m_soxr, in.data(), frames - taken, &consumed, to.data(),
                             room - produced, &made) != nullptr ||
                consumed + made == 0)
                return nullptr;
            taken += consumed;
            produced += made;
        }
    } else {
        for (uint32_t c = 0; c < m_to.channelCount(); ++c)
            std::copy(m_mapped[c].begin(), m_mapped[c].end(), out[c]);
    }
    // The resampler may have kept all of the input for later, which is no failure; the frames come
    // out with a following buffer.
    if (produced == 0)
        return nullptr;
    converted->setFrameLength(uint32_t(produced));
    m_framesOut += int64_t(produced);
    return converted;
}

} // namespace corvella
