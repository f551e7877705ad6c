#include "engine/BoundedBufferScheduler.h"

#include "support/Text.h"

#include <algorithm>
#include <cmath>

namespace corvella {

BoundedBufferScheduler::BoundedBufferScheduler(std::shared_ptr<PlayerNode> player,
                                               int maxPendingBuffers)
    : m_player(std::move(player)), m_maxPendingBuffers(maxPendingBuffers)
{
}

namespace {

// Silence standing in for lost frames goes out in pieces of at most a second, and no more than
// a minute of it for one gap: a time that jumps further than that is not a real loss.
constexpr double kMaxSilenceSeconds = 1;
constexpr double kMaxGapSeconds = 60;
// Audio this much later than its time is kept (a moment of delay the backlog lock takes back)
// rather than skipped as lost.
constexpr double kToleratedLateSeconds = 0.1;

std::shared_ptr<PcmBuffer> silence(const AudioFormat &format, uint32_t frames)
{
    auto buffer = PcmBuffer::create(format, frames);
    if (buffer)
        buffer->setFrameLength(frames);
    return buffer;
}

// The frames of `buffer` from `first` on, in a buffer of their own.
std::shared_ptr<PcmBuffer> tail(const PcmBuffer &buffer, uint32_t first)
{
    const uint32_t frames = buffer.frameLength() - first;
    auto rest = PcmBuffer::create(buffer.format(), frames);
    float *const *from = buffer.floatChannelData();
    if (!rest || !from)
        return nullptr;
    rest->setFrameLength(frames);
    for (uint32_t c = 0; c < buffer.channelBufferCount(); ++c)
        std::copy_n(from[c] + first, frames, rest->floatChannelData()[c]);
    return rest;
}

} // namespace

void BoundedBufferScheduler::setLostAudioLog(std::shared_ptr<LostAudioLog> log, QString sourceName)
{
    std::lock_guard lock(m_lock);
    m_lostAudio = std::move(log);
    m_sourceName = std::move(sourceName);
}

void BoundedBufferScheduler::schedule(std::shared_ptr<PcmBuffer> buffer,
                                      const FailureCallback &failure)
{
    if (!buffer)
        return;
    SourceTimeline::Step step;
    {
        std::lock_guard lock(m_lock);
        if (m_stopped)
            return;
        const double rate = buffer->format().sampleRate();
        step = m_timeline.next(
            buffer->sampleTime(), buffer->frameLength(), m_player->takeUnderrunFrames(),
            uint64_t(rate * kToleratedLateSeconds), buffer->absentFramesBefore());
        // A buffer may already hold silence in place of audio its capture lost, and the player
        // leaves out audio that reached it after its time.
        const uint64_t lost =
            step.lostFrames + buffer->lostFrames() + m_player->takeSkippedFrames();
        if (lost > 0 && m_lostAudio && rate > 0)
            m_lostAudio->add(m_sourceName, double(step.lostAt) / rate, double(lost) / rate);
    }
    const AudioFormat &format = buffer->format();
    const auto piece = uint32_t(format.sampleRate() * kMaxSilenceSeconds);
    auto pad = std::min<uint64_t>(step.padFrames, uint64_t(format.sampleRate() * kMaxGapSeconds));
    // Silence stands for the frames just before the buffer, and carries their time when the
    // buffer has one: a player placed by capture time then places it like the audio around it,
    // and a start finds it as old as it is.
    const auto time = buffer->captureTime();
    const auto at = [&](uint64_t framesBefore) -> std::optional<int64_t> {
        if (!time)
            return std::nullopt;
        return *time - int64_t(std::llround(double(framesBefore) * 1e9 / format.sampleRate()));
    };
    while (pad > 0 && piece > 0) {
        const auto n = uint32_t(std::min<uint64_t>(pad, piece));
        if (auto gap = silence(format, n)) {
            gap->setCaptureTime(at(pad));
            scheduleOne(std::move(gap), failure);
        }
        pad -= n;
    }
    if (step.skipFrames >= buffer->frameLength())
        return;
    if (step.skipFrames > 0)
        buffer = tail(*buffer, step.skipFrames);
    scheduleOne(std::move(buffer), failure);
}

void BoundedBufferScheduler::scheduleOne(std::shared_ptr<PcmBuffer> buffer,
                                         const FailureCallback &failure)
{
    {
        std::unique_lock lock(m_lock);
        if (m_stopped)
            return;
        // Buffers already played count as done even while the worker is late with their
        // completions: only what still waits to be played is a backlog.
        const int played = int(m_player->finishedAwaitingCompletion());
        if (m_pendingBuffers - played >= m_maxPendingBuffers) {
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
