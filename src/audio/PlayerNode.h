#pragma once

#include "audio/AudioNode.h"
#include "audio/PcmBuffer.h"
#include "audio/SpscRing.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace corvella {

// Plays scheduled buffers one after another into its output while playing; silence otherwise.
// A player started on an empty queue is being fed live, from another thread at the graph's
// pace. When both the buffers and the render know the graph's clock (PcmBuffer::captureTime,
// AudioNode::renderCycleTime) it begins each buffer's first frame one cycle (or the live delay)
// after its capture, to the frame, and leaves out what is older: live audio is then heard the
// same delay after it was captured however long its first delivery took, and sources started
// together stay together. Otherwise a cycle's buffer may arrive just after the cycle
// rendered: it stays silent until two buffers are queued, so that one late buffer never leaves
// a hole once it has begun.
// Buffers queued before `play` start at once; whoever queued them has decided what plays.
// Running dry later is silence until the next buffer, without waiting for two again.
// Buffers reach the render thread through a single-producer/single-consumer queue, and come
// back through another to the engine's worker, which runs their completions and frees them.
class PlayerNode : public AudioNode {
public:
    using Completion = std::function<void()>;

    // How many buffers may be scheduled and not yet completed.
    static constexpr size_t kMaxScheduledBuffers = 1024;
    // Played buffers wait for the worker until this many have gathered, or until nothing more
    // is queued, so that short buffers do not wake it every cycle.
    static constexpr size_t kFinishedBuffersPerWake = 4;

    PlayerNode();
    ~PlayerNode() override;

    // 0...1, applied to the output. Any thread.
    void setVolume(float volume);
    float volume() const { return m_volume.load(std::memory_order_relaxed); }

    // Starts playing if stopped (see above for when sound begins). Any thread.
    void play();

    // Live audio on the graph's clock is heard this long after its capture, or one cycle if that
    // is longer: the longest any source of the mix takes to be delivered, so that all of them
    // are heard together. Any thread; taken at the next start.
    void setLiveDelay(std::chrono::nanoseconds delay) { m_liveDelay.store(delay.count()); }
    bool isPlaying() const { return m_playing.load(std::memory_order_relaxed); }
    // Playing and past its wait for a start. Any thread.
    bool isFlowing() const
    {
        return isPlaying() && !m_waitingForTwo.load(std::memory_order_relaxed);
    }

    // Stops playing and discards what is queued; the completions of the discarded buffers run
    // on the engine's worker as for played ones. Control side (it may wait out one render
    // cycle of this player).
    void stop();

    // Queues the buffer after those already scheduled; `completion` (if any) runs on the
    // engine's worker once the buffer's data has been played back, or discarded by `stop`.
    // False, with nothing queued and no completion ever, when the buffer's channel count does
    // not match the connected format or too many buffers are outstanding. Any thread; callers
    // from several threads are serialised.
    bool scheduleBuffer(std::shared_ptr<PcmBuffer> buffer, Completion completion);

    // Runs the completions of finished buffers and frees them. Engine worker only.
    void finishPlayedBuffers();

    PlayerNode *livePlayer() override { return m_backlogTarget > 0 ? this : nullptr; }

    // A live source's player: without capture times it starts once `frames` frames beyond a
    // cycle's need are queued, and a mixer that renders it corrects its rate to hold the backlog
    // it started with (0: neither). Control side, before the engine starts.
    void setBacklogTarget(uint32_t frames) { m_backlogTarget = frames; }
    uint32_t backlogTarget() const { return m_backlogTarget; }
    // The backlog a live start left beyond its first cycle: the target above, or what a start
    // by capture time found (all sources started together then play equally far behind their
    // capture). Render thread only.
    int64_t startBacklog() const { return m_startBacklog; }
    // Buffers played or discarded whose completions have not run yet (the worker may be late).
    // Any thread.
    size_t finishedAwaitingCompletion() const { return m_finishedCount.load(); }
    // Frames queued and not yet played. Any thread.
    int64_t queuedFrames() const { return m_queuedFrames.load(std::memory_order_acquire); }
    // Whether the last cycle found the queue dry while playing. Render thread only.
    bool ranDry() const { return m_ranDry; }
    // Once started by capture time: how many frames later than its place the next frame will
    // play (negative: earlier), measured on the graph's clock rather than by what is queued, so
    // that deliveries early or late within their cycle do not count. Render thread only.
    std::optional<int64_t> lateFrames() const { return m_lateFrames; }
    // Frames of silence played since the last call because the queue ran dry while playing.
    // The one thread that schedules buffers.
    uint64_t takeUnderrunFrames() { return m_underrunFrames.exchange(0); }
    // Frames left out since the last call because they reached the render after their time
    // (see keepTime): lost, with the silence played in their place; frames of digital silence
    // left out are not counted (nothing of them is missing). The same thread.
    uint64_t takeSkippedFrames() { return m_skippedFrames.exchange(0); }

protected:
    void render(float *const *out, uint32_t frames) override;

private:
    static constexpr size_t kBuffersBeforeLiveStart = 2;
    // How long timed buffers wait for a timed render before starting by queue length, seconds.
    static constexpr double kUntimedStartWait = 0.25;

    struct Scheduled {
        std::shared_ptr<PcmBuffer> buffer;
        Completion completion;
        uint32_t position = 0;
    };

    // Copies queued frames into the start of `out` and says how many. Render thread only.
    uint32_t play(float *const *out, uint32_t frames);
    // How many frames of silence come before a live start in this cycle; absent while it must
    // wait. Leaves out buffers, or the first frames of one, whose time has passed. Render thread
    // only, under the consumer lock.
    std::optional<uint32_t> liveStart(uint32_t frames, bool &retired);
    // Once started by capture time, keeps each buffer at its time: one that comes later than
    // half the delay after it (it missed its cycle) has its late frames left out, one that comes
    // that much early (the capture's clock moved) waits; returns the frames of silence to play
    // first. Render thread only, under the consumer lock.
    uint32_t keepTime(uint32_t frames, bool &retired);
    // Notes that `frames` frames of `item` were taken, up to its position. Render thread only.
    void taken(const Scheduled &item, uint32_t frames);
    void retire(Scheduled *item);
    void discardQueued();

    std::atomic<float> m_volume{1.0f};
    std::atomic<bool> m_playing{false};
    // Set while stopped and kept by `play` when it starts on an empty queue; cleared by the
    // render thread once it begins playing.
    std::atomic<bool> m_waitingForTwo{true};
    std::atomic<size_t> m_outstanding{0};
    std::atomic<int64_t> m_liveDelay{0};
    std::atomic<int64_t> m_queuedFrames{0};
    std::atomic<size_t> m_finishedCount{0};
    std::atomic<uint64_t> m_underrunFrames{0};
    std::atomic<uint64_t> m_skippedFrames{0};
    uint32_t m_backlogTarget = 0;
    int64_t m_startBacklog = 0;
    bool m_startedByCaptureTime = false;
    uint64_t m_untimedStartFrames = 0; // rendered untimed while timed buffers waited to start
    double m_placedDelay = 0;          // ns from capture to play, as the start placed it
    // The render cycle being played and how many frames of it so far. Render thread only.
    int64_t m_cycleTime = 0;
    uint32_t m_cycleFrames = 0;
    double m_nextCaptureTime = 0; // when the next frame to play was captured, in ns
    std::optional<int64_t> m_lateFrames;
    bool m_ranDry = false;

    std::mutex m_producerMutex;
    // Held by whoever consumes `m_queued`: the render thread only ever tries it, and renders
    // silence for a cycle in which `stop` holds it.
    std::mutex m_consumerMutex;
    SpscRing<Scheduled *> m_queued{kMaxScheduledBuffers};
    SpscRing<Scheduled *> m_finished{kMaxScheduledBuffers};
    Scheduled *m_current = nullptr;
};

} // namespace corvella
