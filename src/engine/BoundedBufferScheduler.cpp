#include "engine/BoundedBufferScheduler.h"

#include "support/Text.h"

namespace corvella {

BoundedBufferScheduler::BoundedBufferScheduler(std::shared_ptr<PlayerNode> player,
                                               int maxPendingBuffers)
    : m_player(std::move(player)), m_maxPendingBuffers(maxPendingBuffers)
{
}

void BoundedBufferScheduler::schedule(std::shared_ptr<PcmBuffer> buffer,
                                      const FailureCallback &failure)
{
    {
        std::unique_lock lock(m_lock);
        if (m_stopped)
            return;
        if (m_pendingBuffers >= m_maxPendingBuffers) {
            if (m_reportedOverrun)
                return;
            m_reportedOverrun = true;
            lock.unlock();
            if (failure)
                failure(Text::tr("Recording stopped because audio capture could not keep up."));
            return;
        }
        ++m_pendingBuffers;
    }
    std::weak_ptr<BoundedBufferScheduler> weak = weak_from_this();
    const bool scheduled = m_player->scheduleBuffer(std::move(buffer), [weak] {
        if (auto self = weak.lock())
            self->bufferPlayedBack();
    });
    // A player that refuses the buffer never completes it: it must not stay counted, or the
    // backlog would fill up with buffers that no longer exist.
    if (!scheduled)
        bufferPlayedBack();
}

void BoundedBufferScheduler::bufferPlayedBack()
{
    std::lock_guard lock(m_lock);
    if (m_pendingBuffers > 0)
        --m_pendingBuffers;
}

void BoundedBufferScheduler::clearStopped()
{
    std::lock_guard lock(m_lock);
    m_stopped = false;
}

void BoundedBufferScheduler::stopAndResetPending()
{
    std::lock_guard lock(m_lock);
    m_stopped = true;
    m_pendingBuffers = 0;
}

int BoundedBufferScheduler::pendingBuffers() const
{
    std::lock_guard lock(m_lock);
    return m_pendingBuffers;
}

bool BoundedBufferScheduler::isStopped() const
{
    std::lock_guard lock(m_lock);
    return m_stopped;
}

} // namespace corvella
