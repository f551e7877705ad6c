#include "audio/PlayerNode.h"

#include "audio/Dsp.h"
#include "audio/EngineWorker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvella {

namespace {

// Whether `frames` frames of `buffer` from `first` on are all digital silence: leaving them out
// loses nothing, since silence plays in their place (a tap with nothing linked captures zeros).
bool isSilent(const PcmBuffer &buffer, uint32_t first, uint32_t frames)
{
    float *const *data = buffer.floatChannelData();
    if (!data)
        return false;
    const uint32_t samplesPerFrame = buffer.format().samplesPerFrame();
    for (uint32_t c = 0; c < buffer.channelBufferCount(); ++c) {
        const float *from = data[c] + size_t(first) * samplesPerFrame;
        if (!std::all_of(from, from + size_t(frames) * samplesPerFrame,
                         [](float sample) { return sample == 0.0f; }))
            return false;
    }
    return true;
}

} // namespace

PlayerNode::PlayerNode() = default;

PlayerNode::~PlayerNode()
{
    discardQueued();
    Scheduled *item;
    while (m_finished.pop(item))
        delete item;
}

void PlayerNode::setVolume(float volume)
{
    m_volume.store(std::clamp(volume, 0.0f, 1.0f), std::memory_order_relaxed);
}

void PlayerNode::play()
{
    if (m_playing.load(std::memory_order_acquire))
        return;
    if (m_queued.readable() > 0)
        m_waitingForTwo.store(false, std::memory_order_relaxed);
    // Released with `m_playing`, so the render thread never plays without seeing the wait.
    m_playing.store(true, std::memory_order_release);
}

void PlayerNode::stop()
{
    m_playing.store(false, std::memory_order_relaxed);
    discardQueued();
    {
        // Under the render thread's lock, so that a cycle still running on the old `m_playing`
        // cannot miss it.
        std::lock_guard lock(m_consumerMutex);
        m_waitingForTwo.store(true, std::memory_order_relaxed);
        m_untimedStartFrames = 0;
    }
    if (worker())
        worker()->wake();
}

void PlayerNode::discardQueued()
{
    std::lock_guard lock(m_consumerMutex);
    if (m_current) {
        m_queuedFrames.fetch_sub(m_current->buffer->frameLength() - m_current->position);
        retire(std::exchange(m_current, nullptr));
    }
    Scheduled *item;
    while (m_queued.pop(item)) {
        m_queuedFrames.fetch_sub(item->buffer->frameLength());
        retire(item);
    }
}

bool PlayerNode::scheduleBuffer(std::shared_ptr<PcmBuffer> buffer, Completion completion)
{
    if (!buffer || !buffer->floatChannelData())
        return false;
    const auto format = outputFormat();
    if (format && buffer->format().channelBufferCount() != format->channelCount())
        return false;
    std::lock_guard lock(m_producerMutex);
    if (m_outstanding.load() >= kMaxScheduledBuffers)
        return false;
    const uint32_t frames = buffer->frameLength();
    auto *item = new Scheduled{std::move(buffer), std::move(completion)};
    m_outstanding.fetch_add(1);
    m_queuedFrames.fetch_add(frames);
    m_queued.push(item);
    return true;
}

// The finished ring has room for every outstanding buffer, so retiring never fails.
void PlayerNode::retire(Scheduled *item)
{
    m_finishedCount.fetch_add(1, std::memory_order_relaxed);
    m_finished.push(item);
}

void PlayerNode::finishPlayedBuffers()
{
    Scheduled *item;
    while (m_finished.pop(item)) {
        if (item->completion)
            item->completion();
        delete item;
        m_finishedCount.fetch_sub(1, std::memory_order_relaxed);
        m_outstanding.fetch_sub(1);
    }
}

void PlayerNode::render(float *const *out, uint32_t frames)
{
    const uint32_t channels = outputFormat() ? outputFormat()->channelCount() : 0;
    const uint32_t played = m_playing.load(std::memory_order_acquire) ? play(out, frames) : 0;
    const auto now = renderCycleTime().value_or(0);
    m_cycleFrames = (now == m_cycleTime ? m_cycleFrames : 0) + frames;
    m_cycleTime = now;
    const double rate = outputFormat() ? outputFormat()->sampleRate() : 0;
    // How late the next frame will play against the time its start placed it at.
    m_lateFrames.reset();
    if (m_startedByCaptureTime && now > 0 && rate > 0 && m_nextCaptureTime > 0 && isFlowing())
        m_lateFrames = std::llround(
            (double(now) + double(m_cycleFrames) * 1e9 / rate - m_nextCaptureTime - m_placedDelay) *
            rate / 1e9);
    m_ranDry = m_playing.load(std::memory_order_relaxed) &&
               !m_waitingForTwo.load(std::memory_order_relaxed) && played < frames;
    if (m_ranDry)
        m_underrunFrames.fetch_add(frames - played, std::memory_order_relaxed);
    // Whatever the queue did not fill is silence.
    for (uint32_t c = 0; c < channels; ++c)
        std::memset(out[c] + played, 0, (frames - played) * sizeof(float));
}

std::optional<uint32_t> PlayerNode::liveStart(uint32_t frames, bool &retired)
{
    const auto now = renderCycleTime();
    const double rate = outputFormat() ? outputFormat()->sampleRate() : 0;
    Scheduled *front = nullptr;
    m_startedByCaptureTime = false;
    const bool queued = m_queued.peek(front);
    if (!now || !(rate > 0) || !queued || !front->buffer->captureTime()) {
        // Timed buffers wait a few cycles for a timed render (a new output stream's first cycles
        // may not know the graph's time yet): started by queue length, the source would play
        // as far behind as its backlog target for the whole recording.
        if (queued && front->buffer->captureTime() && !now && rate > 0 &&
            (m_untimedStartFrames += frames) <= uint64_t(kUntimedStartWait * rate))
            return std::nullopt;
        if (m_queued.readable() >= kBuffersBeforeLiveStart &&
            queuedFrames() >= int64_t(frames) + m_backlogTarget)
            return 0;
        return std::nullopt;
    }
    m_startedByCaptureTime = true;
    const double cycle = double(frames) * 1e9 / rate;
    const double delay = std::max(double(m_liveDelay.load(std::memory_order_relaxed)), cycle);
    m_placedDelay = delay;
    for (;;) {
        // Where in this cycle the front buffer is due, to the frame: sources whose cycles are
        // timed by different drivers still line up.
        const double due = double(*front->buffer->captureTime()) + delay - double(*now);
        const auto offset = int64_t(std::llround(due * rate / 1e9));
        if (offset >= int64_t(frames))
            return std::nullopt;
        if (offset >= 0)
            return uint32_t(offset);
        const auto late = uint64_t(-offset);
        // What is left out of the start is no longer queued.
        if (late < front->buffer->frameLength()) {
            m_queued.pop(m_current);
            m_current->position = uint32_t(late);
            m_queuedFrames.fetch_sub(int64_t(late), std::memory_order_release);
            return 0;
        }
        m_queued.pop(front);
        m_queuedFrames.fetch_sub(front->buffer->frameLength(), std::memory_order_release);
        retire(front);
        retired = true;
        if (!m_queued.peek(front))
            return std::nullopt;
        if (!front->buffer->captureTime())
            return 0;
    }
}

void PlayerNode::taken(const Scheduled &item, uint32_t frames)
{
    const double rate = outputFormat() ? outputFormat()->sampleRate() : 0;
    if (!(rate > 0))
        return;
    // Silence in place of lost audio has no time of its own: it stands for the frames after.
    if (const auto captured = item.buffer->captureTime())
        m_nextCaptureTime = double(*captured) + double(item.position) * 1e9 / rate;
    else
        m_nextCaptureTime += double(frames) * 1e9 / rate;
}

uint32_t PlayerNode::keepTime(uint32_t frames, bool &retired)
{
    const auto now = renderCycleTime();
    const double rate = outputFormat() ? outputFormat()->sampleRate() : 0;
    Scheduled *next = m_current;
    if (!now || !(rate > 0) || (!next && !m_queued.peek(next)) || !next->buffer->captureTime())
        return 0;
    // Frames already played in this cycle: a reader may take a cycle in pieces.
    const auto inCycle = *now == m_cycleTime ? m_cycleFrames : 0;
    const double due = double(*next->buffer->captureTime()) + double(next->position) * 1e9 / rate +
                       m_placedDelay - double(*now);
    const int64_t early = std::llround(due * rate / 1e9) - int64_t(inCycle);
    // Less than half the delay is the reader's own play (the backlog lock moves it slowly);
    // more is a buffer that missed its cycle, or a capture clock that jumped.
    const auto slip = int64_t(m_placedDelay * rate / 2e9);
    if (early >= slip)
        return uint32_t(std::min<int64_t>(early, frames));
    for (auto late = uint64_t(std::max<int64_t>(-early, 0)); early <= -slip && late > 0;) {
        if (!m_current && !m_queued.pop(m_current))
            break;
        const auto n = uint32_t(
            std::min<uint64_t>(late, m_current->buffer->frameLength() - m_current->position));
        if (!isSilent(*m_current->buffer, m_current->position, n))
            m_skippedFrames.fetch_add(n, std::memory_order_relaxed);
        m_current->position += n;
        m_queuedFrames.fetch_sub(n, std::memory_order_release);
        taken(*m_current, n);
        late -= n;
        if (m_current->position >= m_current->buffer->frameLength()) {
            retire(std::exchange(m_current, nullptr));
            retired = true;
        }
    }
    return 0;
}

uint32_t PlayerNode::play(float *const *out, uint32_t frames)
{
    std::unique_lock lock(m_consumerMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return 0;
    bool retired = false;
    const uint32_t channels = outputFormat() ? outputFormat()->channelCount() : 0;
    uint32_t done = 0;
    if (m_waitingForTwo.load(std::memory_order_relaxed)) {
        const auto silence = liveStart(frames, retired);
        if (!silence) {
            if (retired && worker())
                worker()->wake();
            return 0;
        }
        m_waitingForTwo.store(false, std::memory_order_relaxed);
        m_untimedStartFrames = 0;
        for (uint32_t c = 0; c < channels; ++c)
            std::memset(out[c], 0, *silence * sizeof(float));
        done = *silence;
        m_startBacklog = m_startedByCaptureTime
                             ? std::max<int64_t>(0, queuedFrames() - int64_t(frames - *silence))
                             : int64_t(m_backlogTarget);
    } else if (m_startedByCaptureTime) {
        done = keepTime(frames, retired);
        for (uint32_t c = 0; c < channels; ++c)
            std::memset(out[c], 0, done * sizeof(float));
    }
    while (done < frames) {
        if (!m_current && !m_queued.pop(m_current))
            break;
        const PcmBuffer &buffer = *m_current->buffer;
        const uint32_t n = std::min(frames - done, buffer.frameLength() - m_current->position);
        float *const *source = buffer.floatChannelData();
        const uint32_t sourceChannels = buffer.channelBufferCount();
        for (uint32_t c = 0; c < channels; ++c) {
            if (c < sourceChannels)
                std::memcpy(out[c] + done, source[c] + m_current->position, n * sizeof(float));
            else
                std::memset(out[c] + done, 0, n * sizeof(float));
        }
        done += n;
        m_current->position += n;
        m_queuedFrames.fetch_sub(n, std::memory_order_release);
        taken(*m_current, n);
        if (m_current->position >= buffer.frameLength()) {
            retire(std::exchange(m_current, nullptr));
            retired = true;
        }
    }
    const float volume = m_volume.load(std::memory_order_relaxed);
    if (volume != 1.0f)
        for (uint32_t c = 0; c < channels; ++c)
            dsp::scale(out[c], volume, done);
    const bool gathered = m_finished.readable() >= kFinishedBuffersPerWake;
    const bool drained = !m_current && m_queued.readable() == 0;
    if (retired && (gathered || drained) && worker())
        worker()->wake();
    return done;
}

} // namespace corvella
