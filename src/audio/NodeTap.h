#pragma once

#include "audio/AudioFormat.h"
#include "audio/AudioTime.h"
#include "audio/PcmBuffer.h"
#include "audio/SpscRing.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace corvella {

// One tap on a node's output: the producing thread (render or capture) copies every cycle into
// a ring, and the engine's worker hands it on in buffers of exactly the asked size.
class NodeTap {
public:
    using Block = std::function<void(const PcmBuffer &buffer, const AudioTime &time)>;

    NodeTap(const AudioFormat &format, uint32_t framesPerBuffer, Block block);

    // Copies `frames` frames of `channels` channels, captured in the graph cycle that began at
    // `cycleTime` if known; missing channels become silence and a full ring drops what does not
    // fit. Producing thread only.
    void write(const float *const *channels, uint32_t channelCount, uint32_t frames,
               std::optional<int64_t> cycleTime = std::nullopt);

    // Whether a complete buffer waits to be handed on. Any thread.
    bool hasCompleteBuffer() const { return m_rings.back()->readable() >= m_framesPerBuffer; }

    // Hands every complete buffer to the block. Worker thread only.
    void deliver();

    // Frames the producer could not fit. Any thread.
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

    std::optional<int64_t> captureTimeOf(int64_t frame);

    AudioFormat m_format;
    uint32_t m_framesPerBuffer;
    Block m_block;
    std::vector<std::unique_ptr<SpscRing<float>>> m_rings;
    std::vector<float> m_silence;
    std::shared_ptr<PcmBuffer> m_buffer;
    int64_t m_delivered = 0;
    int64_t m_written = 0; // producing thread only
    SpscRing<TimeMark> m_marks{64};
    std::optional<TimeMark> m_mark; // the latest mark at or before the delivered frames; worker
    std::atomic<uint64_t> m_dropped{0};
};

} // namespace corvella
