#pragma once

#include "audio/AudioBufferList.h"
#include "audio/AudioFormat.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace corvella {

// A block of PCM audio in one format: either owned storage made by `create`, or memory lent by
// an I/O cycle and wrapped without a copy. Not thread-safe; hand it over, don't share writes.
class PcmBuffer {
public:
    static constexpr uint32_t kMaxChannelBuffers = AudioBufferList::kMaxBuffers;

    // A zeroed buffer with room for `frameCapacity` frames and a frame length of 0; nullptr when
    // the capacity is 0, the format has more channel buffers than supported, or memory is short.
    static std::shared_ptr<PcmBuffer> create(const AudioFormat &format, uint32_t frameCapacity);

    // The lent buffers seen as a PCM buffer in `format`, without copying: one buffer for an
    // interleaved format, one per channel otherwise. Valid only while the lender keeps the
    // memory (the call that lent it). Absent when the list does not match the format.
    static std::optional<PcmBuffer> wrap(const AudioFormat &format, const AudioBufferList &list);

    PcmBuffer(PcmBuffer &&) noexcept = default;
    PcmBuffer &operator=(PcmBuffer &&) noexcept = default;
    PcmBuffer(const PcmBuffer &) = delete;
    PcmBuffer &operator=(const PcmBuffer &) = delete;

    const AudioFormat &format() const { return m_format; }
    uint32_t frameCapacity() const { return m_frameCapacity; }
    uint32_t frameLength() const { return m_frameLength; }
    // False, changing nothing, if the length exceeds the capacity.
    bool setFrameLength(uint32_t frames);

    uint32_t channelBufferCount() const { return m_format.channelBufferCount(); }
    // Samples of each channel buffer within the frame length.
    uint32_t samplesPerChannelBuffer() const { return m_frameLength * m_format.samplesPerFrame(); }

    // One pointer per channel buffer (one in all for interleaved audio); nullptr unless the
    // format is 32-bit float.
    float *const *floatChannelData() const;
    // The start of a channel buffer whatever the sample type.
    void *channelData(uint32_t index) const { return m_channels[index]; }

    // When the graph cycle that captured the first frame began (monotonic ns), when the capture
    // knows: a player of live audio places the buffer by it (see PlayerNode).
    std::optional<int64_t> captureTime() const { return m_captureTime; }
    void setCaptureTime(std::optional<int64_t> time) { m_captureTime = time; }
    // Where the first frame lies on the timeline of the device that captured it, when the
    // capture knows; a jump between buffers means frames were lost in between.
    std::optional<int64_t> sampleTime() const { return m_sampleTime; }
    void setSampleTime(std::optional<int64_t> sampleTime) { m_sampleTime = sampleTime; }
    // How many of the frames are silence standing in for audio that was lost on the way.
    uint32_t lostFrames() const { return m_lostFrames; }
    void setLostFrames(uint32_t frames) { m_lostFrames = frames; }
    // Of the frames the sample time jumped over just before this buffer, how many the source
    // was away for (nothing of it played: an application between quitting and starting again),
    // rather than lost on the way.
    uint64_t absentFramesBefore() const { return m_absentFramesBefore; }
    void setAbsentFramesBefore(uint64_t frames) { m_absentFramesBefore = frames; }

private:
    friend std::shared_ptr<PcmBuffer> copyBuffer(const PcmBuffer &source);

    static std::shared_ptr<PcmBuffer> allocate(const AudioFormat &format, uint32_t frameCapacity,
                                               bool zeroed);

    PcmBuffer(const AudioFormat &format, uint32_t frameCapacity)
        : m_format(format), m_frameCapacity(frameCapacity)
    {
    }

    AudioFormat m_format;
    uint32_t m_frameCapacity = 0;
    uint32_t m_frameLength = 0;
    std::optional<int64_t> m_captureTime;
    std::optional<int64_t> m_sampleTime;
    uint32_t m_lostFrames = 0;
    uint64_t m_absentFramesBefore = 0;
    std::unique_ptr<std::byte[]> m_storage;
    std::array<float *, kMaxChannelBuffers> m_channels{};
};

// A deep copy in the same format with capacity and length equal to the source's frame length;
// nullptr if it cannot be made or either buffer lacks float channel data.
std::shared_ptr<PcmBuffer> copyBuffer(const PcmBuffer &source);

} // namespace corvella
