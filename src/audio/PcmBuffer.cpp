/*
 * Makes PCM buffers in two ways: with storage of their own, or as views of memory lent by an I/O
 * cycle. Owned buffers take one block, cut into equally spaced, aligned channel areas, and start
 * with a frame length of 0 that the filler must raise. Wrapped ones only borrow pointers, so
 * destroying them frees no audio memory. Copying turns either kind into an owned buffer that
 * outlives the lender.
 */
#include "audio/PcmBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace corvella {

namespace {

// Channel buffers start on cache-line boundaries so that vectorised loops run aligned.
constexpr size_t kAlignment = 64;

size_t alignUp(size_t bytes)
{
    // Rounds up to a multiple of 64: 100 bytes become 128, while 64 stay 64.
    return (bytes + kAlignment - 1) / kAlignment * kAlignment;
}

} // namespace

std::shared_ptr<PcmBuffer> PcmBuffer::create(const AudioFormat &format, uint32_t frameCapacity)
{
    return allocate(format, frameCapacity, true);
}

std::shared_ptr<PcmBuffer> PcmBuffer::allocate(const AudioFormat &format, uint32_t frameCapacity,
                                               bool zeroed)
{
    const uint32_t buffers = format.channelBufferCount();
    if (frameCapacity == 0 || buffers == 0 || buffers > kMaxChannelBuffers)
        return nullptr;
    // Multiplied in 64 bits so the product cannot wrap before the check: 2^30 frames of 4 bytes
    // make 2^32 and are refused.
    const uint64_t bytes = uint64_t(frameCapacity) * format.bytesPerFrame();
    if (bytes > std::numeric_limits<uint32_t>::max())
        return nullptr;
    const size_t stride = alignUp(size_t(bytes));
    // The constructor is private, so make_shared cannot call it.
    std::shared_ptr<PcmBuffer> buffer(new (std::nothrow) PcmBuffer(format, frameCapacity));
    if (!buffer)
        return nullptr;
    // The extra 64 bytes leave room to move the base forward by up to 63.
    const size_t size = stride * buffers + kAlignment;
    buffer->m_storage.reset(zeroed ? new (std::nothrow) std::byte[size]()
                                   : new (std::nothrow) std::byte[size]);
    if (!buffer->m_storage)
        return nullptr;
    std::byte *storage = buffer->m_storage.get();
    // A block starting 16 bytes past a boundary has its base moved on by 48; the stride then keeps
    // later channels aligned too.
    const size_t misalignment = reinterpret_cast<uintptr_t>(storage) % kAlignment;
    std::byte *base = storage + (misalignment ? kAlignment - misalignment : 0);
    for (uint32_t i = 0; i < buffers; ++i)
        buffer->m_channels[i] = reinterpret_cast<float *>(base + i * stride);
    return buffer;
}

std::optional<PcmBuffer> PcmBuffer::wrap(const AudioFormat &format, const AudioBufferList &list)
{
    const uint32_t buffers = format.channelBufferCount();
    if (list.count != buffers || buffers > kMaxChannelBuffers || format.bytesPerFrame() == 0)
        return std::nullopt;
    uint32_t frames = std::numeric_limits<uint32_t>::max();
    for (uint32_t i = 0; i < buffers; ++i) {
        const AudioBuffer &b = list.buffers[i];
        if (b.data == nullptr && b.byteSize > 0)
            return std::nullopt;
        // A channel count of 0 is accepted as unstated.
        if (b.channels != 0 && b.channels != format.samplesPerFrame())
            return std::nullopt;
        // The shortest buffer sets the length, and a trailing partial frame is dropped: 1030 bytes
        // at 8 per frame give 128.
        frames = std::min(frames, b.byteSize / format.bytesPerFrame());
    }
    PcmBuffer buffer(format, frames);
    buffer.m_frameLength = frames;
    for (uint32_t i = 0; i < buffers; ++i)
        buffer.m_channels[i] = static_cast<float *>(list.buffers[i].data);
    return buffer;
}

bool PcmBuffer::setFrameLength(uint32_t frames)
{
    if (frames > m_frameCapacity)
        return false;
    m_frameLength = frames;
    return true;
}

float *const *PcmBuffer::floatChannelData() const
{
    if (m_format.commonFormat() != CommonFormat::float32)
        return nullptr;
    // A wrapped empty cycle may lend no memory at all; it still has (empty) channel data.
    return m_channels.data();
}

// An empty source gives nullptr, because allocate refuses a capacity of 0.
std::shared_ptr<PcmBuffer> copyBuffer(const PcmBuffer &source)
{
    // Every sample is about to be overwritten, so the storage is not zeroed first.
    auto copy = PcmBuffer::allocate(source.format(), source.frameLength(), false);
    if (!copy)
        return nullptr;
    copy->setFrameLength(source.frameLength());
    copy->m_sampleTime = source.m_sampleTime;
    copy->m_lostFrames = source.m_lostFrames;
    copy->m_absentFramesBefore = source.m_absentFramesBefore;
    float *const *from = source.floatChannelData();
    float *const *to = copy->floatChannelData();
    if (!from || !to)
        return nullptr;
    // Interleaved audio counts all its channels here: 480 stereo frames are 960 floats in one
    // buffer.
    const size_t samples = source.samplesPerChannelBuffer();
    for (uint32_t i = 0; i < source.channelBufferCount(); ++i)
        std::memcpy(to[i], from[i], samples * sizeof(float));
    return copy;
}

} // namespace corvella
