/*
 * Records a stereo PipeWire stream into a buffer sized up front and counts disturbances beside it.
 * start() sets up a loop thread and connects the stream; from then on PipeWire's data thread
 * enters onProcess(), which times each waiting buffer and hands it to keep() to append. Other
 * threads take two marks and have window() copy out the audio between them. The two sides share
 * the sample buffer and atomic counters without a lock: the frame count is published after the
 * samples it covers.
 */
#include "ProbeCapture.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace corvella::e2e {

namespace {
constexpr uint32_t kChannels = 2;
constexpr size_t kMaxWaiting = 8;
} // namespace

struct ProbeCapture::Stream {
    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    pw_stream *stream = nullptr;
    spa_hook listener{};
};

// The product is cut to whole frames before the channels are multiplied in: 48000 Hz for 0.5 s
// gives 24000 frames, 48000 floats. The vector is not resized later, so the data thread can write
// while window() reads.
ProbeCapture::ProbeCapture(QString nodeName, double rate, double seconds)
    : m_nodeName(std::move(nodeName)), m_rate(rate),
      m_samples(size_t(rate * seconds) * kChannels, 0.0f)
{
}

ProbeCapture::~ProbeCapture()
{
    if (!m_stream)
        return;
    // The loop thread is stopped first, so the calls below need no loop lock. The rest goes in
    // reverse order of creation, and the null checks cover a start() that gave up partway.
    if (m_stream->loop)
        pw_thread_loop_stop(m_stream->loop);
    if (m_stream->stream)
        pw_stream_destroy(m_stream->stream);
    if (m_stream->core)
        pw_core_disconnect(m_stream->core);
    if (m_stream->context)
        pw_context_destroy(m_stream->context);
    if (m_stream->loop)
        pw_thread_loop_destroy(m_stream->loop);
}

bool ProbeCapture::start(QString *error)
{
    pw_init(nullptr, nullptr);
    m_stream = std::make_unique<Stream>();
    Stream &s = *m_stream;
    s.loop = pw_thread_loop_new("probe-capture", nullptr);
    s.context =
        s.loop ? pw_context_new(pw_thread_loop_get_loop(s.loop),
                                pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0)
               : nullptr;
    if (!s.context || pw_thread_loop_start(s.loop) != 0) {
        *error = "no PipeWire loop";
        return false;
    }
    // The loop thread is already running, so the core and stream are set up under its lock.
    pw_thread_loop_lock(s.loop);
    s.core = pw_context_connect(s.context, nullptr, 0);
    bool connected = false;
    if (s.core) {
        // The listener keeps a pointer to this table rather than a copy, hence static; its hook
        // lives in Stream for the same reason.
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.process = ProbeCapture::onProcess;
            return e;
        }();
        const QByteArray name = m_nodeName.toUtf8();
        pw_properties *props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_NODE_NAME,
            name.constData(), PW_KEY_APP_NAME, "Probe", PW_KEY_NODE_AUTOCONNECT, "false",
            PW_KEY_NODE_DONT_RECONNECT, "true", "stream.dont-remix", "true", nullptr);
        pw_properties_setf(props, PW_KEY_NODE_RATE, "1/%u", uint32_t(m_rate));
        s.stream = pw_stream_new(s.core, name.constData(), props);
        if (s.stream) {
            pw_stream_add_listener(s.stream, &s.listener, &events, this);
            spa_audio_info_raw info{};
            // Interleaved floats, so both channels arrive in the single plane datas[0].
            info.format = SPA_AUDIO_FORMAT_F32;
            info.rate = uint32_t(m_rate);
            info.channels = kChannels;
            info.position[0] = SPA_AUDIO_CHANNEL_FL;
            info.position[1] = SPA_AUDIO_CHANNEL_FR;
            uint8_t pod[1024];
            spa_pod_builder builder = SPA_POD_BUILDER_INIT(pod, sizeof(pod));
            const spa_pod *params[1] = {
                spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
            connected = pw_stream_connect(
                            s.stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                            pw_stream_flags(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS),
                            params, 1) >= 0;
        }
    }
    pw_thread_loop_unlock(s.loop);
    if (!connected)
        *error = "the probe's capture stream could not be connected";
    return connected;
}

void ProbeCapture::onProcess(void *data)
{
    // The data thread: no locks, no allocation. A late call takes every waiting cycle, each
    // timed back from the newest.
    auto *self = static_cast<ProbeCapture *>(data);
    pw_stream *stream = self->m_stream->stream;
    std::array<pw_buffer *, kMaxWaiting> waiting{};
    size_t count = 0;
    // Buffers come out oldest first, and the loop ends at the first null or after kMaxWaiting of
    // them.
    while (count < waiting.size() && (waiting[count] = pw_stream_dequeue_buffer(stream)))
        ++count;
    if (count == 0)
        return;
    if (count > 1)
        self->m_late.fetch_add(1, std::memory_order_relaxed);
    pw_time time{};
    pw_stream_get_time_n(stream, &time, sizeof(time));
    std::array<uint32_t, kMaxWaiting> frames{};
    uint64_t after = 0;
    for (size_t i = 0; i < count; ++i) {
        const spa_data &d = waiting[i]->buffer->datas[0];
        frames[i] = d.data && d.chunk
                        ? std::min(d.chunk->size, d.maxsize) / uint32_t(sizeof(float) * kChannels)
                        : 0;
        after += frames[i];
    }
    // Here `after` becomes the frames that follow buffer i. With three buffers of 1024 at 48000 Hz
    // it runs 2048, 1024, 0, so the first is dated about 42.7 ms before time.now. Empty buffers
    // are not kept but still go back to the stream.
    for (size_t i = 0; i < count; ++i) {
        after -= frames[i];
        const spa_data &d = waiting[i]->buffer->datas[0];
        if (frames[i] > 0)
            self->keep(static_cast<const float *>(d.data) + d.chunk->offset / sizeof(float),
                       frames[i], time.now - int64_t(double(after) * 1e9 / self->m_rate));
        pw_stream_queue_buffer(stream, waiting[i]);
    }
}

void ProbeCapture::keep(const float *samples, uint32_t frames, int64_t cycleNow)
{
    if (m_lastNow > 0 && cycleNow > 0) {
        // More time between two cycles' starts than the earlier one lasted: cycles missed.
        const double elapsed = double(cycleNow - m_lastNow) * m_rate / 1e9;
        // Half a cycle of slack absorbs clock jitter. After a cycle of 1024, 3072 elapsed frames
        // leave 2048 over, which counts 2 missed; 1500 leave 476, under 512, and count none.
        if (elapsed - double(m_lastFrames) > double(m_lastFrames) / 2)
            m_missed.fetch_add(uint64_t(std::llround((elapsed - m_lastFrames) / m_lastFrames)),
                               std::memory_order_relaxed);
    }
    m_lastNow = cycleNow;
    m_lastFrames = frames;
    // A quantum of 0 means none was set, and sizes are not checked.
    if (m_quantum > 0 && frames != m_quantum)
        m_otherSizes.fetch_add(1, std::memory_order_relaxed);
    const int64_t at = m_frames.load(std::memory_order_relaxed);
    const auto room = int64_t(m_samples.size() / kChannels) - at;
    // Once the buffer is full n is 0: audio is dropped while the cycle counters go on.
    const auto n = std::clamp<int64_t>(frames, 0, room);
    std::memcpy(m_samples.data() + at * kChannels, samples, size_t(n) * kChannels * sizeof(float));
    // Release pairs with the acquire in mark(): whoever sees this count also sees the samples
    // below it.
    m_frames.store(at + n, std::memory_order_release);
    m_cycles.fetch_add(1, std::memory_order_relaxed);
}

ProbeCapture::Mark ProbeCapture::mark() const
{
    // The frame count is read first. The counters are separate loads, so a mark taken during a
    // cycle can be one cycle out against its frames.
    return {m_frames.load(std::memory_order_acquire), m_cycles.load(), m_missed.load(),
            m_late.load(), m_otherSizes.load()};
}

ProbeCapture::Window ProbeCapture::window(const Mark &from, const Mark &to) const
{
    Window w;
    // `from` must be the earlier mark: swapped marks give no audio, and the unsigned differences
    // below would wrap.
    for (int64_t i = from.frames; i < to.frames; ++i) {
        w.left.push_back(m_samples[size_t(i) * kChannels]);
        w.right.push_back(m_samples[size_t(i) * kChannels + 1]);
    }
    w.counts = {to.frames - from.frames, to.cycles - from.cycles,
                to.missedCycles - from.missedCycles, to.lateCalls - from.lateCalls,
                to.otherSizes - from.otherSizes};
    return w;
}

} // namespace corvella::e2e
