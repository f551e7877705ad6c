#include "audio/NodeTap.h"

#include <algorithm>

namespace corvella {

namespace {

// Room for a few buffers and for the longest cycles a driver asks for, so a worker that is late
// by a cycle or two loses nothing.
uint32_t ringFrames(uint32_t framesPerBuffer)
{
    return std::max<uint32_t>(framesPerBuffer * 4, 32768);
}

} // namespace

NodeTap::NodeTap(const AudioFormat &format, uint32_t framesPerBuffer, Block block)
    : m_format(format), m_framesPerBuffer(framesPerBuffer), m_block(std::move(block)),
      m_silence(framesPerBuffer, 0.0f)
{
    for (uint32_t c = 0; c < format.channelCount(); ++c)
        m_rings.push_back(std::make_unique<SpscRing<float>>(ringFrames(framesPerBuffer)));
    m_buffer = PcmBuffer::create(*AudioFormat::standard(format.sampleRate(), format.channelCount()),
                                 framesPerBuffer);
}

void NodeTap::write(const float *const *channels, uint32_t channelCount, uint32_t frames,
                    std::optional<int64_t> cycleTime)
{
    // Channels are written in order and read only as far as the last one reaches, so all
    // channels stay aligned even when the ring is nearly full.
    const uint32_t fit = uint32_t(std::min<size_t>(frames, m_rings.back()->writable()));
    for (size_t c = 0; c < m_rings.size(); ++c) {
        const float *source = c < channelCount ? channels[c] : nullptr;
        uint32_t done = 0;
        while (done < fit) {
            const uint32_t n = source ? fit : std::min<uint32_t>(fit - done, m_framesPerBuffer);
            if (source)
                m_rings[c]->write({source, n});
            else
                m_rings[c]->write({m_silence.data(), n});
            done += n;
        }
    }
    if (fit < frames)
        m_dropped.fetch_add(frames - fit, std::memory_order_relaxed);
    // A full ring of marks skips one; the next gives the time again.
    if (cycleTime && fit > 0)
        m_marks.push({m_written, *cycleTime});
    m_written += fit;
}

std::optional<int64_t> NodeTap::captureTimeOf(int64_t frame)
{
    TimeMark mark;
    while (m_marks.peek(mark) && mark.frame <= frame) {
        m_marks.pop(mark);
        m_mark = mark;
    }
    if (!m_mark || !(m_format.sampleRate() > 0))
        return std::nullopt;
    return m_mark->time + int64_t(double(frame - m_mark->frame) * 1e9 / m_format.sampleRate());
}

void NodeTap::deliver()
{
    if (!m_buffer)
        return;
    while (!removed.load(std::memory_order_acquire) && hasCompleteBuffer()) {
        float *const *data = m_buffer->floatChannelData();
        for (size_t c = 0; c < m_rings.size(); ++c)
            m_rings[c]->read({data[c], m_framesPerBuffer});
        m_buffer->setFrameLength(m_framesPerBuffer);
        const AudioTime time{m_delivered, m_format.sampleRate(), captureTimeOf(m_delivered)};
        m_delivered += m_framesPerBuffer;
        m_block(*m_buffer, time);
    }
}

} // namespace corvella
