#pragma once

#include "audio/PcmBuffer.h"
#include "audio/PlayerNode.h"
#include "engine/LostAudioLog.h"
#include "engine/SourceTimeline.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace corvella {

// Schedules one source's captured buffers on its player and refuses to let the backlog of
// scheduled-but-unplayed buffers grow past a bound: reaching it means the graph is not keeping
// up, and the recording is failed with one message instead of piling up memory and delay.
// It also keeps the source on its timeline (see SourceTimeline): lost frames are scheduled as
// silence of their length, audio whose time has passed is skipped, and both are logged.
// Make it with `std::make_shared`: the player's completions hold it weakly.
class BoundedBufferScheduler : public std::enable_shared_from_this<BoundedBufferScheduler> {
public:
    using FailureCallback = std::function<void(const QString &message)>;

    static constexpr int kDefaultMaxPendingBuffers = 96;

    explicit BoundedBufferScheduler(std::shared_ptr<PlayerNode> player,
                                    int maxPendingBuffers = kDefaultMaxPendingBuffers);

    // Schedules the buffer, or drops it while stopped or when the backlog is full; the first
    // overrun is reported through `failure`, later ones silently. Capture thread.
    void schedule(std::shared_ptr<PcmBuffer> buffer, const FailureCallback &failure);

    // Where losses of this source are logged, under its name. Before the first buffer.
    void setLostAudioLog(std::shared_ptr<LostAudioLog> log, QString sourceName);

    // Lets buffers through again; the pending count is kept. Engine control queue, just before
    // the player starts or restarts.
    void clearStopped();
    // Drops every later buffer and forgets the backlog, so completions that arrive afterwards
    // cannot drive the count below 0. Engine control queue, before the player stops.
    void stopAndResetPending();

    // Any thread.
    int pendingBuffers() const;
    bool isStopped() const;
    int maxPendingBuffers() const { return m_maxPendingBuffers; }
    const std::shared_ptr<PlayerNode> &player() const { return m_player; }

private:
    void scheduleOne(std::shared_ptr<PcmBuffer> buffer, const FailureCallback &failure);
    void bufferPlayedBack();

    const std::shared_ptr<PlayerNode> m_player;
    mutable std::mutex m_lock;
    const int m_maxPendingBuffers;
    int m_pendingBuffers = 0;
    bool m_stopped = false;
    bool m_reportedOverrun = false;
    SourceTimeline m_timeline;
    std::shared_ptr<LostAudioLog> m_lostAudio;
    QString m_sourceName;
};

} // namespace corvella
