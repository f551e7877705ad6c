#pragma once

#include "audio/AudioFormat.h"
#include "audio/AudioTime.h"
#include "audio/PcmBuffer.h"
#include "audio/SpscRing.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvella {

// One tap on a node's output: the producing thread (render or capture) copies every cycle into
// a ring, and the engine's worker hands it on in buffers of exactly the asked size. Audio that
// does not fit (a worker that stalled) or that the producer says was lost is handed on as the
// same length of silence in its place, so everything after it keeps its time; the buffers
// say how much of them stands in for lost audio.
class NodeTap {
public:
    using Block = std::function<void(const PcmBuffer &buffer, const AudioTime &time)>;

    NodeTap(const AudioFormat &format, uint32_t framesPerBuffer, Block block);

    // Copies `frames` frames of `channels` channels, captured in the graph cycle that began at
    // `cycleTime` if known, after a gap of `gapBefore` frames that never came; missing channels
    // become silence and a full ring turns what does not fit into a gap. Producing thread only.
    void write(const float *const *channels, uint32_t channelCount, uint32_t frames,
               std::optional<int64_t> cycleTime = std::nullopt, uint64_t gapBefore = 0);
    // Marks `frames` frames that never arrived at this point of the stream. Producing thread.
    void writeGap(uint64_t frames);

    // Whether a complete buffer or a gap waits to be handed on. Any thread.
    bool hasCompleteBuffer() const
    {
        return m_rings.back()->readable() >= m_framesPerBuffer || m_gaps.readable() > 0;
    }

    // Hands every complete buffer to the block. Worker thread only.
    void deliver();
    // Hands on everything the tap holds, the rest as a last, shorter buffer. Worker thread, once
    // the producer has let go of the tap for good.
    void deliverRemainder();

    // Frames handed on as silence in place of lost audio so far. Any thread.
    uint64_t droppedFrames() const { return m_dropped.load(std::memory_order_relaxed); }

    // Set while the producer uses the tap; the remover waits for it to clear.
    std::atomic<bool> busy{false};
    std::atomic<bool> removed{false};

private:
    // Which frame of the ring's stream began a timed cycle, and when.
    struct TimeMark {
        int64_t frame = 0;
        int64_t time = 0;
    };
    // `frames` frames of silence belong before the ring's frame number `at`.
    struct Gap {
        uint64_t at = 0;
        uint64_t frames = 0;
    };

    void publishGap();
    // Fills the buffer as far as ring and gaps allow; true once it is full.
    bool fillBuffer();
    // When the ring's frame `frame` was captured; `exact`: told by a mark of that very frame.
    std::optional<int64_t> captureTimeOf(int64_t frame, bool *exact = nullptr);
    // When the buffer being handed on began.
    std::optional<int64_t> bufferTime();

    AudioFormat m_format;
    uint32_t m_framesPerBuffer;
    Block m_block;
    std::vector<std::unique_ptr<SpscRing<float>>> m_rings;
    std::vector<float> m_silence;
    std::shared_ptr<PcmBuffer> m_buffer;
    SpscRing<Gap> m_gaps{256};
    SpscRing<TimeMark> m_marks{64};

    // Producer side.
    uint64_t m_written = 0;
    Gap m_openGap;

    // Worker side.
    uint64_t m_read = 0;
    Gap m_nextGap;
    uint64_t m_pendingSilence = 0;
    uint32_t m_filled = 0;
    uint32_t m_lostInBuffer = 0;
    uint32_t m_leadSilence = 0;     // silence of the buffer before its first frame from the ring
    uint64_t m_bufferStart = 0;     // the ring frame the buffer being filled begins with
    std::optional<TimeMark> m_mark; // the latest mark at or before the delivered frames
    int64_t m_delivered = 0;
    std::atomic<uint64_t> m_dropped{0};
};

} // namespace corvella
