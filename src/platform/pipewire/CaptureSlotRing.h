#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace corvella {

// Whole capture cycles handed from PipeWire's data thread to a serial queue: a fixed number of
// slots of interleaved float frames, one producer and one consumer. The producer never waits,
// allocates or frees; a full ring refuses the cycle and counts it. The consumer reads a slot in
// place and then releases it, so a cycle is copied once, out of PipeWire's buffer.
//
// Audio that never reached the ring (refused cycles, or a gap the producer reports, such as the
// audio service being away) travels with the next accepted cycle as `lostBefore`, so the consumer
// can keep its timeline and pad the hole instead of closing it up.
class CaptureSlotRing {
public:
    struct Slot {
        const float *samples = nullptr;
        uint32_t frames = 0;
        uint64_t lostBefore = 0; // frames missing between the previous slot and this one
        int64_t cycleTime = 0;   // when the graph cycle that captured it began, in ns
    };

    CaptureSlotRing(size_t slotCount, uint32_t framesPerSlot, uint32_t channels)
        : m_slotCount(slotCount), m_framesPerSlot(framesPerSlot), m_channels(channels),
          m_samples(std::make_unique<float[]>(slotCount * framesPerSlot * channels)),
          m_frames(std::make_unique<uint32_t[]>(slotCount)),
          m_lost(std::make_unique<uint64_t[]>(slotCount)),
          m_cycleTimes(std::make_unique<int64_t[]>(slotCount))
    {
    }

    uint32_t framesPerSlot() const { return m_framesPerSlot; }
    uint32_t channels() const { return m_channels; }

    // Copies one cycle in (at most framesPerSlot frames, the rest counts as lost); false when
    // the ring is full, and the cycle's frames count as lost before the next one. `lostBefore`:
    // frames the producer knows are missing just before this cycle; `cycleTime`: when the graph
    // cycle began. Producer only.
    bool write(const float *interleaved, uint32_t frames, uint64_t lostBefore = 0,
               int64_t cycleTime = 0)
    {
        const size_t w = m_write.load(std::memory_order_relaxed);
        const size_t r = m_read.load(std::memory_order_acquire);
        m_pendingLoss += lostBefore;
        if (w - r >= m_slotCount) {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            m_pendingLoss += frames;
            return false;
        }
        const size_t index = w % m_slotCount;
        m_lost[index] = m_pendingLoss;
        m_pendingLoss = frames > m_framesPerSlot ? frames - m_framesPerSlot : 0;
        frames = std::min(frames, m_framesPerSlot);
        float *slot = m_samples.get() + index * m_framesPerSlot * m_channels;
        for (size_t i = 0; i < size_t(frames) * m_channels; ++i)
            slot[i] = interleaved[i];
        m_frames[index] = frames;
        m_cycleTimes[index] = cycleTime;
        m_write.store(w + 1, std::memory_order_release);
        return true;
    }

    // The oldest unread cycle (or the one `ahead` of it), valid until release(); frames 0 when
    // there is none. Consumer only.
    Slot peek(size_t ahead = 0) const
    {
        const size_t r = m_read.load(std::memory_order_relaxed) + ahead;
        if (m_write.load(std::memory_order_acquire) - r - 1 >= m_slotCount)
            return {};
        const size_t index = r % m_slotCount;
        return {m_samples.get() + index * m_framesPerSlot * m_channels, m_frames[index],
                m_lost[index], m_cycleTimes[index]};
    }

    // How many cycles are written and not yet released. Consumer only.
    size_t available() const
    {
        return m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_relaxed);
    }

    // Gives the slot returned by peek() back to the producer. Consumer only.
    void release()
    {
        m_read.store(m_read.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    // Drops whatever is unread. Consumer only.
    void clear()
    {
        m_read.store(m_write.load(std::memory_order_acquire), std::memory_order_release);
    }

    // Cycles refused because the consumer fell behind. Any thread.
    uint64_t droppedCycles() const { return m_dropped.load(std::memory_order_relaxed); }

private:
    const size_t m_slotCount;
    const uint32_t m_framesPerSlot;
    const uint32_t m_channels;
    std::unique_ptr<float[]> m_samples;
    std::unique_ptr<uint32_t[]> m_frames;
    std::unique_ptr<uint64_t[]> m_lost;
    std::unique_ptr<int64_t[]> m_cycleTimes;
    uint64_t m_pendingLoss = 0; // producer only
    alignas(64) std::atomic<size_t> m_write{0};
    alignas(64) std::atomic<size_t> m_read{0};
    alignas(64) std::atomic<uint64_t> m_dropped{0};
};

} // namespace corvella
