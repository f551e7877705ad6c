/*
 * Renders a node's audio and copies it to an optional tap. The render side runs pull(), which
 * renders and then passes the tapped part to feedTap(); the tap collects it and the engine's
 * worker is woken when a buffer is complete. The control side installs and removes the tap,
 * keeping ownership in m_tapOwner and showing the render side only the atomic pointer m_tap. Only
 * bus 0 exists.
 */
#include "audio/AudioNode.h"

#include "audio/AudioEngine.h"
#include "audio/EngineWorker.h"

#include <algorithm>
#include <future>
#include <thread>

namespace corvella {

AudioNode::~AudioNode()
{
    removeTap(0);
}

std::optional<AudioFormat> AudioNode::outputFormat(uint32_t bus) const
{
    if (bus != 0)
        return std::nullopt;
    return m_outputFormat;
}

bool AudioNode::installTap(uint32_t bus, uint32_t framesPerBuffer,
                           std::optional<AudioFormat> format, TapBlock block)
{
    if (bus != 0 || framesPerBuffer == 0 || !m_worker || !block)
        return false;
    // A requested format has to match the node's rate and channel count, because a tap does not
    // convert. The node's own format wins where it has one; the requested one serves only when the
    // node has none yet.
    if (format && m_outputFormat &&
        (format->sampleRate() != m_outputFormat->sampleRate() ||
         format->channelCount() != m_outputFormat->channelCount()))
        return false;
    const auto tapFormat = m_outputFormat ? m_outputFormat : format;
    if (!tapFormat)
        return false;
    removeTap(bus);
    auto tap = std::make_shared<NodeTap>(*tapFormat, framesPerBuffer, std::move(block));
    // The pointer is published last, so frames reach the tap only once the worker knows it and
    // m_tapOwner holds it.
    m_worker->addTap(tap);
    m_tapOwner = tap;
    m_tap.store(tap.get(), std::memory_order_seq_cst);
    return true;
}

void AudioNode::removeTap(uint32_t bus)
{
    if (bus != 0 || !m_tapOwner)
        return;
    NodeTap *tap = m_tap.exchange(nullptr, std::memory_order_seq_cst);
    // The producer marks the tap busy before it checks the pointer again, so once the pointer
    // is gone and the mark is clear, no producer can reach this tap any more.
    while (tap && tap->busy.load(std::memory_order_seq_cst))
        std::this_thread::yield();
    if (m_worker)
        m_worker->removeTap(m_tapOwner);
    m_tapOwner.reset();
}

PlayerNode *AudioNode::livePlayer()
{
    // Follows a chain of single inputs upstream. A mixer, or a node with nothing connected, ends
    // the search with nullptr, as no single player can be named there.
    if (acceptsManyInputs() || m_inputs.size() != 1)
        return nullptr;
    return m_inputs.front().source->livePlayer();
}

void AudioNode::finishTap(uint32_t bus)
{
    if (bus != 0 || !m_tapOwner)
        return;
    // Detached first, so that no new frames join the remainder about to be delivered.
    NodeTap *tap = m_tap.exchange(nullptr, std::memory_order_seq_cst);
    while (tap && tap->busy.load(std::memory_order_seq_cst))
        std::this_thread::yield();
    if (tap && m_worker) {
        std::promise<void> delivered;
        // The remainder is delivered on the worker, like the tap's other buffers, and this thread
        // waits for it, which keeps the captured reference valid. Calling finishTap() from the
        // worker itself would hang, since the job could not run until the call returned.
        m_worker->post([tap, &delivered] {
            tap->deliverRemainder();
            delivered.set_value();
        });
        delivered.get_future().wait();
    }
    // The pointer is already null, so this only unregisters the tap and drops its owner.
    removeTap(bus);
}

std::optional<QString> AudioNode::prepareToRender(uint32_t)
{
    return std::nullopt;
}

void AudioNode::pull(float *const *out, uint32_t frames)
{
    render(out, frames);
    // Only part of a block may be meant for the tap. For a range of 100 to 512, the channel
    // pointers move on by 100 and 412 frames are fed; an empty range feeds nothing.
    const auto [first, end] = tappedFrames(frames);
    if (first >= end)
        return;
    const uint32_t channels = std::min(m_outputFormat ? m_outputFormat->channelCount() : 0,
                                       PcmBuffer::kMaxChannelBuffers);
    const float *from[PcmBuffer::kMaxChannelBuffers];
    for (uint32_t c = 0; c < channels; ++c)
        from[c] = out[c] + first;
    feedTap(from, channels, end - first);
}

void AudioNode::feedTap(const float *const *channels, uint32_t channelCount, uint32_t frames,
                        std::optional<int64_t> cycleTime, uint64_t missedBefore)
{
    NodeTap *tap = m_tap.load(std::memory_order_acquire);
    if (!tap)
        return;
    tap->busy.store(true, std::memory_order_seq_cst);
    if (m_tap.load(std::memory_order_seq_cst) == tap) {
        tap->write(channels, channelCount, frames, cycleTime, missedBefore);
        // Woken only for a complete buffer, so small render blocks do not each cost a wake-up.
        if (m_worker && tap->hasCompleteBuffer())
            m_worker->wake();
    }
    tap->busy.store(false, std::memory_order_release);
}

std::optional<int64_t> AudioNode::renderCycleTime() const
{
    return m_engine ? m_engine->renderCycleTime() : std::nullopt;
}

} // namespace corvella
