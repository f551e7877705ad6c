#include "audio/NodeTap.h"

#include <algorithm>
#include <cstring>
#include <utility>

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

void NodeTap::writeGap(uint64_t frames)
{
    if (frames == 0)
        return;
    if (m_openGap.frames == 0)
        m_openGap.at = m_written;
    m_openGap.frames += frames;
    m_dropped.fetch_add(frames, std::memory_order_relaxed);
    publishGap();
}

// Each gap goes to the worker at once, so it is handed on even if nothing follows it soon;
// while the gap ring is full the gap waits here and grows, which keeps the time as well.
void NodeTap::publishGap()
{
    if (m_openGap.frames > 0 && m_gaps.push(m_openGap))
        m_openGap = {};
}

void NodeTap::write(const float *const *channels, uint32_t channelCount, uint32_t frames,
                    std::optional<int64_t> cycleTime, uint64_t gapBefore)
{
    publishGap();
    if (gapBefore > 0 && m_openGap.frames == 0) {
        // The time of the frames after the gap goes first: a buffer that begins in the gap is
        // dated back from it.
        if (cycleTime)
            m_marks.push({int64_t(m_written), *cycleTime});
        cycleTime.reset();
    }
    writeGap(gapBefore);
    // Frames may not pass a gap that is still waiting for room.
    if (m_openGap.frames > 0)
        return writeGap(frames);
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
    // A full ring of marks skips one; the next gives the time again.
    if (cycleTime && fit > 0)
        m_marks.push({int64_t(m_written), *cycleTime});
    m_written += fit;
    if (fit < frames)
        writeGap(frames - fit);
}

std::optional<int64_t> NodeTap::captureTimeOf(int64_t frame, bool *exact)
{
    TimeMark mark;
    while (m_marks.peek(mark) && mark.frame <= frame) {
        m_marks.pop(mark);
        m_mark = mark;
    }
    if (!m_mark || !(m_format.sampleRate() > 0))
        return std::nullopt;
    if (exact)
        *exact = m_mark->frame == frame;
    return m_mark->time + int64_t(double(frame - m_mark->frame) * 1e9 / m_format.sampleRate());
}

std::optional<int64_t> NodeTap::bufferTime()
{
    const bool fromRing = m_read > m_bufferStart;
    bool exact = false;
    const auto time = captureTimeOf(int64_t(fromRing ? m_bufferStart : m_read), &exact);
    // Only the time of the frames after a gap knows the gap: the silence before them stands for
    // the frames just before, back to the buffer's first.
    if (!time || !exact)
        return time;
    uint64_t before = m_leadSilence;
    if (!fromRing)
        before = m_filled + m_pendingSilence + (m_nextGap.at == m_read ? m_nextGap.frames : 0);
    return *time - int64_t(double(before) * 1e9 / m_format.sampleRate());
}

bool NodeTap::fillBuffer()
{
    float *const *data = m_buffer->floatChannelData();
    if (m_filled == 0) {
        m_bufferStart = m_read;
        m_leadSilence = 0;
    }
    while (m_filled < m_framesPerBuffer) {
        const uint32_t room = m_framesPerBuffer - m_filled;
        if (m_pendingSilence > 0) {
            const auto n = uint32_t(std::min<uint64_t>(room, m_pendingSilence));
            for (size_t c = 0; c < m_rings.size(); ++c)
                std::memset(data[c] + m_filled, 0, n * sizeof(float));
            m_pendingSilence -= n;
            if (m_read == m_bufferStart)
                m_leadSilence += n;
            m_filled += n;
            m_lostInBuffer += n;
            continue;
        }
        // A gap is published after the frames before it, so once it is seen they are too.
        if (!m_nextGap.frames)
            m_gaps.pop(m_nextGap);
        if (m_nextGap.frames && m_nextGap.at == m_read) {
            m_pendingSilence = std::exchange(m_nextGap, {}).frames;
            continue;
        }
        uint64_t n = std::min<uint64_t>(room, m_rings.back()->readable());
        if (m_nextGap.frames)
            n = std::min(n, m_nextGap.at - m_read);
        if (n == 0)
            return false;
        for (size_t c = 0; c < m_rings.size(); ++c)
            m_rings[c]->read({data[c] + m_filled, size_t(n)});
        m_read += n;
        m_filled += uint32_t(n);
    }
    return true;
}

void NodeTap::deliver()
{
    if (!m_buffer)
        return;
    while (!removed.load(std::memory_order_acquire) && fillBuffer()) {
        m_buffer->setFrameLength(m_framesPerBuffer);
        const AudioTime time{m_delivered, m_format.sampleRate(), bufferTime(), m_lostInBuffer};
        m_delivered += m_framesPerBuffer;
        m_filled = 0;
        m_lostInBuffer = 0;
        m_block(*m_buffer, time);
    }
}

void NodeTap::deliverRemainder()
{
    if (!m_buffer)
        return;
    m_pendingSilence += std::exchange(m_openGap, {}).frames;
    // Nothing more comes, so once the complete buffers are out the one being filled is the last.
    deliver();
    if (removed.load(std::memory_order_acquire) || m_filled == 0)
        return;
    m_buffer->setFrameLength(m_filled);
    const AudioTime time{m_delivered, m_format.sampleRate(), bufferTime(), m_lostInBuffer};
    m_delivered += m_filled;
    m_filled = 0;
    m_lostInBuffer = 0;
    m_block(*m_buffer, time);
}

} // namespace corvella
