#include "platform/pipewire/LateCycleDating.h"
#include "platform/pipewire/PipeWireHardwareImpl.h"
#include "platform/pipewire/PipeWireStreamFormat.h"

#include "support/Product.h"
#include "support/SerialQueue.h"

#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace corvella {

namespace {

const pw_stream_events kTapStreamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = PipeWireAudioHardware::Impl::onTapStateChanged;
    e.param_changed = PipeWireAudioHardware::Impl::onTapParamChanged;
    e.process = PipeWireAudioHardware::Impl::onTapProcess;
    return e;
}();

} // namespace

// A tap's capture stream, and the delivery of its cycles to the I/O procedure of the aggregate
// device that holds it.

bool PipeWireAudioHardware::Impl::connectTapStream(Tap &tap, double rate)
{
    const std::string name = tap.description.name.isEmpty() ? std::string(Product::kName)
                                                            : tap.description.name.toStdString();
    pw_properties *props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, kOwnRole,
        PW_KEY_MEDIA_NAME, name.c_str(), PW_KEY_NODE_NAME, tap.nodeName.c_str(),
        PW_KEY_NODE_DESCRIPTION, name.c_str(), PW_KEY_NODE_DONT_RECONNECT, "true",
        PW_KEY_NODE_AUTOCONNECT, "false", "stream.dont-remix", "true", nullptr);
    pw_properties_setf(props, PW_KEY_NODE_RATE, "1/%u", uint32_t(rate));
    tap.grouped = false;
    tap.stream = pw_stream_new(core, name.c_str(), props);
    if (!tap.stream)
        return false;
    pw_stream_add_listener(tap.stream, &tap.streamListener, &kTapStreamEvents, &tap);

    uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = uint32_t(rate);
    info.channels = kTapChannels;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod *params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    const int result = pw_stream_connect(
        tap.stream, PW_DIRECTION_INPUT, PW_ID_ANY,
        pw_stream_flags(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS), params, 1);
    return result >= 0;
}

void PipeWireAudioHardware::Impl::onTapParamChanged(void *data, uint32_t id, const spa_pod *param)
{
    auto *tap = static_cast<Tap *>(data);
    const bool grouped = tap->grouped;
    PipeWireStreamFormat::joinDriverGroupOnceLinked(tap->stream, id, param, tap->grouped);
    if (tap->grouped && !grouped)
        tap->impl->requestReconcile(); // what it mutes moves now
}

void PipeWireAudioHardware::Impl::onTapStateChanged(void *data, pw_stream_state,
                                                    pw_stream_state state, const char *)
{
    auto *tap = static_cast<Tap *>(data);
    Impl *self = tap->impl;
    {
        std::lock_guard guard(self->m_lock);
        // Our own teardown removes this listener first: a stream that ends up unconnected
        // after it ran was taken away by the daemon.
        if (state == PW_STREAM_STATE_ERROR ||
            (state == PW_STREAM_STATE_UNCONNECTED && tap->nodeID != SPA_ID_INVALID))
            tap->failed = true;
        if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)
            tap->nodeID = pw_stream_get_node_id(tap->stream);
    }
    self->requestReconcile();
}

void PipeWireAudioHardware::Impl::onTapProcess(void *data)
{
    // PipeWire's data thread: no locks, no allocation; each cycle goes into the ring and the
    // delivery thread is woken at once.
    auto *tap = static_cast<Tap *>(data);
    // A process call that came late may find more than one cycle waiting: all are taken, so
    // none stays queued as lasting delay, and each is timed back from the newest by the
    // lengths of those after it.
    std::array<pw_buffer *, kMaxWaitingCycles> waiting{};
    size_t count = 0;
    while (count < waiting.size()) {
        waiting[count] = pw_stream_dequeue_buffer(tap->stream);
        if (!waiting[count])
            break;
        ++count;
    }
    if (count == 0)
        return;
    // The graph's clock says when the newest cycle began: the same for every stream of it.
    pw_time time{};
    if (pw_stream_get_time_n(tap->stream, &time, sizeof(time)) != 0)
        time = pw_time{};
    time.now = PipeWireStreamFormat::cycleStart(time.now).value_or(0);
    std::array<uint32_t, kMaxWaitingCycles> frames{};
    uint64_t after = 0; // frames of the cycles after the one delivered
    for (size_t i = 0; i < count; ++i) {
        frames[i] = cycleFrames(*waiting[i]);
        after += frames[i];
    }
    for (size_t i = 0; i < count; ++i) {
        after -= frames[i];
        pw_time cycle = time;
        if (cycle.now > 0 && tap->rate > 0)
            cycle.now -= int64_t(double(after) * 1e9 / tap->rate);
        deliverCycle(*tap, *waiting[i], frames[i], cycle);
        pw_stream_queue_buffer(tap->stream, waiting[i]);
    }
}

uint32_t PipeWireAudioHardware::Impl::cycleFrames(const pw_buffer &buffer)
{
    const spa_buffer *b = buffer.buffer;
    if (b->n_datas == 0 || !b->datas[0].data || !b->datas[0].chunk)
        return 0;
    const spa_data &d = b->datas[0];
    const uint32_t offset = std::min(d.chunk->offset, d.maxsize);
    const uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
    return size / uint32_t(sizeof(float) * kTapChannels);
}

void PipeWireAudioHardware::Impl::deliverCycle(Tap &tap, const pw_buffer &buffer, uint32_t frames,
                                               const pw_time &time)
{
    if (!tap.delivering.load(std::memory_order_acquire) || frames == 0)
        return;
    tap.timedOnce = tap.timedOnce || time.now > 0;
    if (!tap.timedOnce)
        return;
    const spa_data &d = buffer.buffer->datas[0];
    const uint32_t offset = std::min(d.chunk->offset, d.maxsize);
    if (tap.ring->write(
            reinterpret_cast<const float *>(static_cast<const uint8_t *>(d.data) + offset), frames,
            framesMissedBefore(tap, frames, time), time.now))
        tap.wake.signal();
}

uint64_t PipeWireAudioHardware::Impl::framesMissedBefore(Tap &tap, uint32_t frames,
                                                         const pw_time &time)
{
    // Cycles the graph never gave us (an xrun, or the audio service away and back, the stream
    // made anew) show as more time between two cycles' starts than the earlier one lasted. The
    // graph's clock says when each cycle began, on the monotonic clock that outlives a restart
    // of the service.
    const uint64_t now = time.now > 0 ? uint64_t(time.now) : 0;
    uint64_t missed = 0;
    if (now == 0 && tap.lastCycleNs > 0) {
        // A cycle without a time (a new stream's first) counts with the one before it, so the
        // next timed cycle still sees the hole before them.
        tap.lastCycleFrames += frames;
        return 0;
    }
    if (tap.restartTimeline.exchange(false, std::memory_order_acq_rel)) {
        tap.lastCycleNs = 0;
    } else if (now > tap.lastCycleNs && tap.lastCycleNs > 0) {
        const double elapsed = double(now - tap.lastCycleNs) * tap.rate / 1e9;
        const double unaccounted = elapsed - double(tap.lastCycleFrames);
        // Less than half a cycle is the clock's jitter, not lost audio.
        if (unaccounted > double(tap.lastCycleFrames) / 2)
            missed = uint64_t(std::llround(unaccounted));
    }
    tap.lastCycleNs = now;
    tap.lastCycleFrames = frames;
    return missed;
}

namespace {

// Above every normal thread, so that a loaded machine does not hold a cycle back past the next
// one; below PipeWire's own data thread where the system lets us choose.
constexpr int kDeliveryPriority = 60;
// How long the delivery thread sleeps without a cycle before it looks whether it should stop.
constexpr std::chrono::milliseconds kDeliveryIdleWait{200};
// How long a cycle that may be dated a cycle late waits for the call right behind it.
constexpr std::chrono::milliseconds kLateCycleWait{1};

void raisePriority(spa_thread_utils *utils)
{
    int lowest = 0;
    int highest = 0;
    if (!utils || spa_thread_utils_get_rt_range(utils, nullptr, &lowest, &highest) != 0)
        return;
    // PipeWire's thread utilities take a pthread handle as their thread; without real-time
    // rights (no RLIMIT_RTPRIO, no RTKit) the thread stays as it is.
    spa_thread_utils_acquire_rt(utils, reinterpret_cast<spa_thread *>(pthread_self()),
                                std::clamp(kDeliveryPriority, lowest, highest));
}

} // namespace

void PipeWireAudioHardware::Impl::startDelivery(const std::shared_ptr<Tap> &tap,
                                                const std::shared_ptr<IOProc> &proc)
{
    stopDelivery(*proc);
    auto *utils = static_cast<spa_thread_utils *>(
        pw_context_get_object(context, SPA_TYPE_INTERFACE_ThreadUtils));
    std::lock_guard guard(proc->deliveryLock);
    proc->running = true;
    proc->deliveredTap = tap;
    proc->delivery = std::thread([tap, proc, utils] {
        raisePriority(utils);
        while (proc->running.load(std::memory_order_acquire)) {
            deliverCycles(*tap, *proc);
            tap->wake.wait(kDeliveryIdleWait);
        }
    });
}

void PipeWireAudioHardware::Impl::stopDelivery(IOProc &proc)
{
    std::thread delivery;
    {
        std::lock_guard guard(proc.deliveryLock);
        proc.running = false;
        if (proc.deliveredTap)
            proc.deliveredTap->wake.signal();
        proc.deliveredTap.reset();
        delivery = std::move(proc.delivery);
    }
    if (!delivery.joinable())
        return;
    // From the callback itself (its capture let go of the last reference there) the current
    // call finishes first, and the thread ends after it.
    if (delivery.get_id() == std::this_thread::get_id())
        delivery.detach();
    else
        delivery.join();
}

void PipeWireAudioHardware::Impl::deliverCycles(Tap &tap, IOProc &proc)
{
    // Each cycle goes on at once with the time its graph cycle began; whoever plays it places
    // it by that time, not by when it arrives.
    for (auto slot = tap.ring->peek(); slot.frames > 0; slot = tap.ring->peek()) {
        slot = withItsOwnDate(tap, slot);
        if (proc.running.load(std::memory_order_acquire)) {
            AudioBufferList input;
            input.count = 1;
            input.buffers[0] =
                AudioBuffer{kTapChannels, uint32_t(slot.frames * kTapChannels * sizeof(float)),
                            const_cast<float *>(slot.samples)};
            AudioBufferList output;
            AudioTimeStamp time;
            // The cycle's place on the tap's timeline: audio that never arrived moves it on, so
            // whoever records it can pad the hole.
            time.sampleTime = double(tap.sampleTime + int64_t(slot.lostBefore));
            time.hostTime = uint64_t(std::max<int64_t>(slot.cycleTime, 0));
            time.absentFrames = framesAbsentBefore(tap, slot.lostBefore, slot.cycleTime);
            (*proc.callback)(time, input, time, output, time);
        }
        tap.sampleTime += int64_t(slot.lostBefore) + slot.frames;
        tap.ring->release();
    }
}

uint64_t PipeWireAudioHardware::Impl::framesAbsentBefore(const Tap &tap, uint64_t lostBefore,
                                                         int64_t cycleTime)
{
    // A tap with nothing linked is not scheduled by every graph: its cycles stop, and the first
    // one after the relink finds the whole time missing. The part of the hole from when the
    // last link went (less the moment it takes us to hear of it) to this cycle was an absence;
    // anything before it stays lost.
    if (lostBefore == 0 || cycleTime <= 0 || !(tap.rate > 0))
        return 0;
    constexpr int64_t kNoticeLagNs = 100'000'000;
    const int64_t holeStart = cycleTime - int64_t(double(lostBefore) * 1e9 / tap.rate);
    int64_t from = tap.unlinkedSince.load(std::memory_order_acquire);
    if (from == 0 || from > cycleTime) {
        // Linked again: the last absence, if it ended within the hole.
        const int64_t to = tap.lastUnlinkedTo.load(std::memory_order_acquire);
        from = tap.lastUnlinkedFrom.load(std::memory_order_relaxed);
        if (to < holeStart || from == 0 || from > cycleTime)
            return 0;
    }
    const int64_t absentFrom = std::max(holeStart, from - kNoticeLagNs);
    if (absentFrom >= cycleTime)
        return 0;
    const auto frames = uint64_t(std::llround(double(cycleTime - absentFrom) * tap.rate / 1e9));
    return std::min(frames, lostBefore);
}

CaptureSlotRing::Slot PipeWireAudioHardware::Impl::withItsOwnDate(Tap &tap,
                                                                  const CaptureSlotRing::Slot &slot)
{
    // A cycle that came late after a gap may be the cycle before the clock it carries: the call
    // for the cycle it names is then right behind it (the same data thread had both waiting),
    // and shows it by repeating that clock. Waiting briefly for it costs nothing elsewhere.
    if (tap.ring->available() == 1 && mayBeDatedACycleLate(slot))
        tap.wake.wait(kLateCycleWait);
    if (tap.ring->available() < 2)
        return slot;
    return redatedBefore(slot, tap.ring->peek(1), tap.rate);
}

OSStatus PipeWireAudioHardware::createAggregateDevice(const AggregateDeviceDescription &description,
                                                      AudioObjectID &outDeviceID)
{
    if (!isConnected())
        return kAudioHardwareNotRunningError;
    std::lock_guard guard(m_impl->m_lock);
    std::shared_ptr<Impl::Tap> tap;
    for (const auto &subTap : description.taps) {
        for (const auto &[id, candidate] : m_impl->taps) {
            if (candidate->description.uuid == QUuid(subTap.uid))
                tap = candidate;
        }
    }
    if (!tap)
        return kAudioHardwareBadObjectError;
    const AudioObjectID id = m_impl->allocateID();
    m_impl->aggregates[id] = Impl::Aggregate{id, description, tap};
    outDeviceID = id;
    return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::destroyAggregateDevice(AudioObjectID device)
{
    std::vector<std::shared_ptr<Impl::IOProc>> procs;
    {
        std::lock_guard guard(m_impl->m_lock);
        if (!m_impl->aggregates.erase(device))
            return kAudioHardwareBadObjectError;
        for (auto it = m_impl->procs.begin(); it != m_impl->procs.end();) {
            if (it->second->device == device) {
                procs.push_back(it->second);
                it = m_impl->procs.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &proc : procs)
        Impl::stopDelivery(*proc);
    return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::createIOProc(AudioObjectID device,
                                             std::shared_ptr<SerialQueue> queue,
                                             IOProcCallback callback, IOProcID &outProcID)
{
    if (!queue || !callback)
        return kAudioHardwareIllegalOperationError;
    std::lock_guard guard(m_impl->m_lock);
    if (!m_impl->aggregates.contains(device))
        return kAudioHardwareBadDeviceError;
    auto proc = std::make_shared<Impl::IOProc>();
    proc->id = m_impl->nextHandle++;
    proc->device = device;
    proc->queue = std::move(queue);
    proc->callback = std::make_shared<IOProcCallback>(std::move(callback));
    m_impl->procs[proc->id] = proc;
    outProcID = proc->id;
    return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::deviceStart(AudioObjectID device, IOProcID procID)
{
    std::shared_ptr<Impl::Tap> tap;
    std::shared_ptr<Impl::IOProc> proc;
    {
        std::lock_guard guard(m_impl->m_lock);
        auto a = m_impl->aggregates.find(device);
        auto p = m_impl->procs.find(procID);
        if (a == m_impl->aggregates.end() || p == m_impl->procs.end() ||
            p->second->device != device)
            return kAudioHardwareBadObjectError;
        tap = a->second.tap.lock();
        proc = p->second;
    }
    if (!tap || !isConnected())
        return kAudioHardwareNotRunningError;
    {
        Impl::LoopLock lock(m_impl->loop);
        if (tap->failed || !tap->stream)
            return kAudioHardwareNotRunningError;
        std::shared_ptr<Impl::IOProc> previous;
        {
            std::lock_guard guard(m_impl->m_procLock);
            previous = std::exchange(tap->activeProc, proc);
        }
        // One thread at a time reads the tap's ring.
        if (previous && previous != proc)
            Impl::stopDelivery(*previous);
        m_impl->startDelivery(tap, proc);
        tap->delivering = true;
        pw_stream_set_active(tap->stream, true);
    }
    return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::deviceStop(AudioObjectID device, IOProcID procID)
{
    std::shared_ptr<Impl::Tap> tap;
    std::shared_ptr<Impl::IOProc> proc;
    {
        std::lock_guard guard(m_impl->m_lock);
        auto a = m_impl->aggregates.find(device);
        auto p = m_impl->procs.find(procID);
        if (a == m_impl->aggregates.end() || p == m_impl->procs.end() ||
            p->second->device != device)
            return kAudioHardwareBadObjectError;
        tap = a->second.tap.lock();
        proc = p->second;
    }
    if (tap) {
        tap->delivering = false;
        std::lock_guard guard(m_impl->m_procLock);
        if (tap->activeProc == proc)
            tap->activeProc.reset();
    }
    Impl::stopDelivery(*proc);
    return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::destroyIOProc(AudioObjectID device, IOProcID procID)
{
    std::shared_ptr<Impl::IOProc> proc;
    {
        std::lock_guard guard(m_impl->m_lock);
        auto p = m_impl->procs.find(procID);
        if (p == m_impl->procs.end() || p->second->device != device)
            return kAudioHardwareBadObjectError;
        proc = p->second;
        m_impl->procs.erase(p);
    }
    Impl::stopDelivery(*proc);
    return kAudioHardwareNoError;
}

} // namespace corvella
