#include "platform/pipewire/PipeWireOutputDriver.h"

#include "capture/AudioHardware.h"
#include "platform/pipewire/OutputBridge.h"
#include "platform/pipewire/PipeWireAudioHardware.h"
#include "platform/pipewire/PipeWireStreamFormat.h"
#include "support/Text.h"

#include <pipewire/pipewire.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <utility>

namespace corvella {

namespace {

// How long a start waits for the stream to be linked and running. With no sink at all the
// session manager says so at once (the stream fails); this bound is for one that never answers.
// It is generous because a false failure ends a recording, and on two busy cores the session
// manager can take seconds to link a stream.
constexpr std::chrono::milliseconds kConnectTimeout{8000};

} // namespace

struct PipeWireOutputDriver::Stream {
    static constexpr uint32_t kMaxChannels = 32;

    PipeWireAudioHardware *hardware = nullptr;
    pw_thread_loop *loop = nullptr;
    pw_stream *stream = nullptr;
    spa_hook listener{};
    uint32_t channels = 0;
    double rate = 0;
    RenderCallback render;
    ChangeCallback changed;
    QString sinkAtStart;
    std::chrono::milliseconds serviceReturnTimeout{0};
    std::atomic<bool> active{false};
    // Whether `render` is set: until then (an output opened ahead of its start) cycles are
    // silent. Set once, after `render`, with release order; the data thread reads it first.
    std::atomic<bool> rendering{false};
    std::atomic<bool> reported{false};
    bool connectedOnce = false;
    bool failed = false; // the loop's lock; an error or disconnection before it ever streamed
    // Where the graph's timeline stands: the end of the last cycle rendered (monotonic ns).
    std::atomic<int64_t> timelineNs{0};
    // While the audio service is away; the deadline of the current absence (the loop's lock).
    OutputBridge bridge;
    std::chrono::steady_clock::time_point bridgeDeadline;
    PipeWireAudioHardware::ObserverToken sinkObserver = 0;
    PipeWireAudioHardware::ObserverToken lossObserver = 0;
    PipeWireAudioHardware::ObserverToken restoredObserver = 0;

    // With the loop locked: a playback stream to the sink of the start, on `core`.
    bool connect(pw_core *core)
    {
        pw_properties *props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE,
            PipeWireStreamFormat::kMediaRole, PW_KEY_NODE_NAME, "corvella-output",
            PW_KEY_NODE_DESCRIPTION, "CorvellaRecord", PW_KEY_MEDIA_NAME, "CorvellaRecord",
            PW_KEY_NODE_DONT_RECONNECT, "true", PW_KEY_NODE_GROUP,
            PipeWireStreamFormat::kDriverGroup, nullptr);
        // No node.latency: a stream that asks for one changes the graph's quantum each time it
        // starts and stops, and PipeWire 0.3.65 can leave other applications' playback streams
        // silent for good after two quantum changes in quick succession (an engine restart). Our
        // streams follow whatever quantum the graph runs at; the engine renders any cycle size
        // in pieces. The sink is named rather than left to the session manager, which may still
        // route a new stream to the old default for a moment after the default changed.
        if (!sinkAtStart.isEmpty())
            pw_properties_set(props, "target.object", sinkAtStart.toUtf8().constData());
        stream = PipeWireStreamFormat::connectPlanarStream(core, props, false, uint32_t(rate),
                                                           channels, &listener, &kEvents, this);
        return stream != nullptr;
    }

    // With the loop locked: linked and playing as it was when it first streamed.
    bool playing() const
    {
        if (!stream || !connectedOnce || failed)
            return false;
        const pw_stream_state state = pw_stream_get_state(stream, nullptr);
        return state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING;
    }

    // The loop's thread, locked: the stream goes with its connection. While a recording runs and
    // the service is sought again, the bridge keeps the graph's time until a new stream plays.
    void release(bool reconnecting)
    {
        if (!stream)
            return;
        spa_hook_remove(&listener);
        pw_stream_destroy(stream);
        stream = nullptr;
        if (!connectedOnce) {
            failed = true; // a start waiting for it gives up at once
            pw_thread_loop_signal(loop, false);
        }
        if (!reconnecting || !active || !connectedOnce) {
            report();
            return;
        }
        // A second absence before the first was bridged over goes on where the bridge stood.
        const int64_t bridged = bridge.stop();
        if (bridged == 0)
            bridgeDeadline = std::chrono::steady_clock::now() + serviceReturnTimeout;
        bridge.start(&render, channels, rate, bridged ? bridged : timelineNs.load(), bridgeDeadline,
                     [this] { report(); });
    }

    // The loop's thread, locked: the service is back; a new stream takes over from the bridge.
    void restore()
    {
        if (active && !stream && bridge.isBridging() && hardware->core())
            connect(hardware->core());
    }

    // Any thread but the render thread: the engine restarts the output (once per start).
    void report()
    {
        if (!active || !changed || reported.exchange(true))
            return;
        changed();
    }

    static void onStateChanged(void *data, pw_stream_state, pw_stream_state state, const char *)
    {
        auto *self = static_cast<Stream *>(data);
        // Connected means running on a sink: a stream no sink was linked to stays paused.
        if (state == PW_STREAM_STATE_STREAMING)
            self->connectedOnce = true;
        // A stream that fails because the service went away is seen to by release().
        if ((state == PW_STREAM_STATE_ERROR ||
             (state == PW_STREAM_STATE_UNCONNECTED && self->connectedOnce)) &&
            self->hardware->isConnected())
            self->report();
        if (!self->connectedOnce &&
            (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED))
            self->failed = true;
        // Wakes a start waiting for the outcome.
        pw_thread_loop_signal(self->loop, false);
    }

    // With the loop locked, from the engine's thread: waits until the stream runs on a sink, or
    // fails, or the timeout passes. The loop runs the stream's events meanwhile.
    bool waitUntilStreaming()
    {
        timespec deadline{};
        pw_thread_loop_get_time(
            loop, &deadline,
            std::chrono::duration_cast<std::chrono::nanoseconds>(kConnectTimeout).count());
        while (!connectedOnce && !failed) {
            if (pw_thread_loop_timed_wait_full(loop, &deadline) != 0)
                break;
        }
        return connectedOnce;
    }

    static void onProcess(void *data)
    {
        // PipeWire's data thread: render straight into the stream's buffers.
        auto *self = static_cast<Stream *>(data);
        pw_buffer *buffer = pw_stream_dequeue_buffer(self->stream);
        if (!buffer)
            return;
        spa_buffer *b = buffer->buffer;
        if (b->n_datas >= self->channels) {
            uint32_t capacity = UINT32_MAX;
            std::array<float *, kMaxChannels> pointers{};
            bool usable = true;
            for (uint32_t c = 0; c < self->channels; ++c) {
                if (!b->datas[c].data) {
                    usable = false;
                    break;
                }
                pointers[c] = static_cast<float *>(b->datas[c].data);
                capacity = std::min<uint32_t>(capacity, b->datas[c].maxsize / sizeof(float));
            }
            if (usable) {
                uint32_t frames = capacity;
                if (buffer->requested > 0)
                    frames = uint32_t(std::min<uint64_t>(buffer->requested, capacity));
                // The graph's clock says when this cycle began, on the clock of the captures.
                pw_time time{};
                std::optional<int64_t> cycleTime;
                if (pw_stream_get_time_n(self->stream, &time, sizeof(time)) == 0)
                    cycleTime = PipeWireStreamFormat::cycleStart(time.now);
                if (self->rendering.load(std::memory_order_acquire) &&
                    self->bridge.mayRender(cycleTime.value_or(0))) {
                    self->render(pointers.data(), frames, cycleTime);
                    if (cycleTime)
                        self->timelineNs.store(*cycleTime +
                                                   int64_t(double(frames) * 1e9 / self->rate),
                                               std::memory_order_relaxed);
                } else {
                    for (uint32_t c = 0; c < self->channels; ++c)
                        std::fill_n(pointers[c], frames, 0.0f);
                }
                for (uint32_t c = 0; c < self->channels; ++c) {
                    b->datas[c].chunk->offset = 0;
                    b->datas[c].chunk->stride = sizeof(float);
                    b->datas[c].chunk->size = frames * sizeof(float);
                }
            }
        }
        pw_stream_queue_buffer(self->stream, buffer);
    }

    static const pw_stream_events kEvents;
};

const pw_stream_events PipeWireOutputDriver::Stream::kEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = PipeWireOutputDriver::Stream::onStateChanged;
    e.process = PipeWireOutputDriver::Stream::onProcess;
    return e;
}();

PipeWireOutputDriver::PipeWireOutputDriver(std::shared_ptr<PipeWireAudioHardware> hardware,
                                           std::chrono::milliseconds serviceReturnTimeout)
    : m_hardware(std::move(hardware)), m_serviceReturnTimeout(serviceReturnTimeout)
{
}

PipeWireOutputDriver::~PipeWireOutputDriver()
{
    stop();
}

void PipeWireOutputDriver::open(const AudioFormat &format)
{
    if (!m_stream)
        m_openFailure = connect(format, {});
}

std::optional<AudioError> PipeWireOutputDriver::start(const AudioFormat &format,
                                                      RenderCallback render,
                                                      ChangeCallback configurationChanged)
{
    // An output that could not be opened is not sought a second time: that wait is over.
    if (auto failure = std::exchange(m_openFailure, std::nullopt))
        return failure;
    if (m_stream && !m_stream->active) {
        Stream *opened = m_stream.get();
        pw_thread_loop_lock(opened->loop);
        // Taken over only while it still plays as it was opened: otherwise connected anew.
        if (opened->playing() && opened->channels == format.channelCount() &&
            opened->rate == format.sampleRate()) {
            opened->render = std::move(render);
            opened->rendering.store(true, std::memory_order_release);
            activate(std::move(configurationChanged));
            pw_thread_loop_unlock(opened->loop);
            return std::nullopt;
        }
        pw_thread_loop_unlock(opened->loop);
    }
    if (auto error = connect(format, std::move(render)))
        return error;
    pw_thread_loop_lock(m_stream->loop);
    activate(std::move(configurationChanged));
    pw_thread_loop_unlock(m_stream->loop);
    return std::nullopt;
}

std::optional<AudioError> PipeWireOutputDriver::connect(const AudioFormat &format,
                                                        RenderCallback render)
{
    stop();
    pw_core *core = m_hardware ? m_hardware->core() : nullptr;
    if (!core)
        return AudioError(kAudioHardwareNotRunningError,
                          Text::tr("The PipeWire audio service is not running."));
    if (format.channelCount() == 0 || format.channelCount() > Stream::kMaxChannels)
        return AudioError(kAudioHardwareUnsupportedOperationError,
                          Text::tr("The output format is not supported."));

    auto stream = std::make_unique<Stream>();
    stream->hardware = m_hardware.get();
    stream->loop = m_hardware->threadLoop();
    stream->channels = format.channelCount();
    stream->rate = format.sampleRate();
    stream->render = std::move(render);
    stream->rendering = bool(stream->render);
    stream->sinkAtStart = m_hardware->defaultSinkName();
    stream->serviceReturnTimeout = m_serviceReturnTimeout;

    pw_thread_loop_lock(stream->loop);
    if (!stream->connect(core)) {
        pw_thread_loop_unlock(stream->loop);
        return AudioError(kAudioHardwareUnspecifiedError,
                          Text::tr("The audio output could not be opened."));
    }
    Stream *raw = stream.get();
    stream->lossObserver = m_hardware->addConnectionLossObserver(
        [raw](bool reconnecting) { raw->release(reconnecting); });
    // Success is reported only once the stream plays: a stream with no sink to play to would
    // otherwise never render, and the recording would fail later for a reason that is not true.
    if (!stream->waitUntilStreaming()) {
        m_hardware->removeConnectionLossObserver(stream->lossObserver);
        if (stream->stream) {
            spa_hook_remove(&stream->listener);
            pw_stream_destroy(stream->stream);
        }
        pw_thread_loop_unlock(stream->loop);
        if (!m_hardware->core())
            return AudioError(kAudioHardwareNotRunningError,
                              Text::tr("The PipeWire audio service is not running."));
        return AudioError(kAudioHardwareUnspecifiedError,
                          Text::tr("The audio output could not be connected: no usable output "
                                   "device is available."));
    }
    pw_thread_loop_unlock(stream->loop);
    m_stream = std::move(stream);
    return std::nullopt;
}

void PipeWireOutputDriver::activate(ChangeCallback configurationChanged)
{
    // With the loop locked: from here on a change of the output is reported.
    Stream *raw = m_stream.get();
    raw->changed = std::move(configurationChanged);
    raw->active = true;
    raw->sinkObserver = m_hardware->addDefaultSinkObserver([raw, hardware = m_hardware.get()] {
        // The observer runs on the loop, which stop() holds while it unregisters it. While the
        // service is away there is no default, and the stream that comes back plays to the
        // sink it played to.
        const QString sink = hardware->defaultSinkName();
        if (!raw->bridge.isBridging() && !sink.isEmpty() && sink != raw->sinkAtStart)
            raw->report();
    });
    raw->restoredObserver = m_hardware->addConnectionRestoredObserver([raw] { raw->restore(); });
    // The default may have changed while the start waited, and the stream may have lost its
    // sink since it streamed, when nobody was told yet.
    if (m_hardware->defaultSinkName() != raw->sinkAtStart || !raw->playing())
        raw->report();
}

void PipeWireOutputDriver::stop()
{
    m_openFailure.reset();
    if (!m_stream)
        return;
    pw_thread_loop_lock(m_stream->loop);
    m_stream->active = false;
    m_hardware->removeDefaultSinkObserver(m_stream->sinkObserver);
    m_hardware->removeConnectionLossObserver(m_stream->lossObserver);
    m_hardware->removeConnectionRestoredObserver(m_stream->restoredObserver);
    // Destroying the stream takes it off the data thread: no render runs after this.
    if (m_stream->stream) {
        spa_hook_remove(&m_stream->listener);
        pw_stream_destroy(m_stream->stream);
    }
    pw_thread_loop_unlock(m_stream->loop);
    // Outside the loop's lock: a bridge that has run out reports without it.
    m_stream->bridge.stop();
    m_stream.reset();
}

} // namespace corvella
