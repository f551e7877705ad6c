/*
 * Records from one PipeWire input device and hands its audio on cycle by cycle. A factory checks
 * the device and settles the format; starting then opens a stream aimed at that device's node by
 * name. From then on PipeWire's data thread drains the waiting buffers, has them dated and calls
 * the capture callback, while stream set-up and teardown happen under the hardware's loop lock. If
 * the connection is lost, an observer destroys the stream early, and a later stop only clears up
 * what is left.
 */
#include "platform/pipewire/PipeWireInputDriver.h"

#include "capture/AudioHardware.h"
#include "platform/pipewire/InputCycleDating.h"
#include "platform/pipewire/PipeWireAudioHardware.h"
#include "platform/pipewire/PipeWireStreamFormat.h"
#include "support/Text.h"

#include <pipewire/pipewire.h>

#include <algorithm>
#include <array>
#include <optional>

namespace corvella {

struct PipeWireInputDriver::Stream {
    static constexpr uint32_t kMaxChannels = 32;
    // Bounds the arrays onProcess keeps on its stack. If more cycles wait, the rest stay queued
    // for the next call.
    static constexpr size_t kMaxWaitingCycles = 8;

    pw_thread_loop *loop = nullptr;
    pw_stream *stream = nullptr;
    spa_hook listener{};
    uint32_t channels = 0;
    CaptureCallback capture;
    InputCycleDating dating{0};
    PipeWireAudioHardware::ObserverToken lossObserver = 0;
    bool grouped = false; // the loop's thread

    // The loop's thread, locked: the stream goes with its connection.
    void release()
    {
        // Both the loss observer and stop() come here, so the second call must find nothing to do.
        if (!stream)
            return;
        spa_hook_remove(&listener);
        pw_stream_destroy(stream);
        stream = nullptr;
    }

    static void onParamChanged(void *data, uint32_t id, const spa_pod *param)
    {
        auto *self = static_cast<Stream *>(data);
        PipeWireStreamFormat::joinDriverGroupOnceLinked(self->stream, id, param, self->grouped);
    }

    static void onProcess(void *data)
    {
        // PipeWire's data thread: hand each cycle's channel buffers on as they are. A call that
        // came late may find more than one cycle waiting: all are taken, so none stays queued
        // as lasting delay (see InputCycleDating for their times and the cycles missed).
        auto *self = static_cast<Stream *>(data);
        std::array<pw_buffer *, kMaxWaitingCycles> waiting{};
        size_t count = 0;
        // Ends at the first null, when the queue is empty, or once the array is full.
        while (count < waiting.size()) {
            waiting[count] = pw_stream_dequeue_buffer(self->stream);
            if (!waiting[count])
                break;
            ++count;
        }
        if (count == 0)
            return;
        // The graph's clock says when the newest cycle began, on the clock of the output, and
        // where the graph's position was then.
        pw_time time{};
        InputCycleDating::Report report;
        if (pw_stream_get_time_n(self->stream, &time, sizeof(time)) == 0 && time.now > 0) {
            report.now = time.now;
            report.ticks = time.ticks;
            // The rate is a fraction of a second per tick, so it is turned over: 1/48000 gives
            // 48000. A zero numerator would divide by zero, so the report then keeps its default.
            if (time.rate.num > 0)
                report.graphRate = double(time.rate.denom) / double(time.rate.num);
        }
        std::array<std::array<const float *, kMaxChannels>, kMaxWaitingCycles> pointers{};
        std::array<uint32_t, kMaxWaitingCycles> frames{};
        for (size_t i = 0; i < count; ++i)
            frames[i] = self->channelsOf(*waiting[i], pointers[i]);
        std::array<InputCycleDating::Dated, kMaxWaitingCycles> dated{};
        self->dating.date(report, frames.data(), count, dated.data());
        // Frames missed before an unusable buffer are carried to the next usable one: 256 before
        // an empty cycle and 512 before the next reach the callback as 768.
        uint64_t missed = 0;
        for (size_t i = 0; i < count; ++i) {
            missed += dated[i].missedBefore;
            if (frames[i] > 0) {
                self->capture(pointers[i].data(), frames[i], dated[i].cycleTime, missed);
                missed = 0;
            }
            // Unusable buffers go back too, or the stream would run out of them. The channel
            // pointers hold only until here, so the callback must be done with the samples when it
            // returns.
            pw_stream_queue_buffer(self->stream, waiting[i]);
        }
    }

    // The buffer's channels and how many frames all of them hold (0: not usable).
    uint32_t channelsOf(const pw_buffer &buffer, std::array<const float *, kMaxChannels> &pointers)
    {
        const spa_buffer *b = buffer.buffer;
        if (b->n_datas < channels)
            return 0;
        uint32_t frames = UINT32_MAX;
        for (uint32_t c = 0; c < channels; ++c) {
            const spa_data &d = b->datas[c];
            if (!d.data || !d.chunk)
                return 0;
            // Offset is clamped first so the subtraction below cannot wrap. With maxsize 4096,
            // offset 1024 and size 4096, 3072 bytes remain, which is 768 frames.
            const uint32_t offset = std::min(d.chunk->offset, d.maxsize);
            const uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
            pointers[c] =
                reinterpret_cast<const float *>(static_cast<const uint8_t *>(d.data) + offset);
            // The shortest channel decides: 512 and 480 frames give 480, so no channel is read
            // past its end.
            frames = std::min<uint32_t>(frames, size / sizeof(float));
        }
        return frames == UINT32_MAX ? 0 : frames;
    }
};

namespace {

// Streams keep a pointer to this table, so it has to outlive them all.
const pw_stream_events kInputEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.param_changed = PipeWireInputDriver::Stream::onParamChanged;
    e.process = PipeWireInputDriver::Stream::onProcess;
    return e;
}();

} // namespace

// Returns null with an error in status, or a driver with status 0. No stream is opened yet; that
// waits for start().
std::shared_ptr<InputDriver>
PipeWireInputDriver::make(const std::shared_ptr<PipeWireAudioHardware> &hardware, uint32_t deviceID,
                          int32_t &status)
{
    if (!hardware || !hardware->isConnected()) {
        status = kAudioHardwareNotRunningError;
        return nullptr;
    }
    uint32_t size = 0;
    // A size of zero means the device has no input streams, so it cannot be recorded from.
    if (hardware->getPropertyDataSize(deviceID,
                                      {kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput},
                                      0, nullptr, size) != 0 ||
        size == 0) {
        status = kAudioHardwareBadDeviceError;
        return nullptr;
    }
    const auto name = hardware->nodeNameOfDevice(deviceID);
    const auto deviceFormat = hardware->deviceFormat(deviceID);
    if (!name || !deviceFormat) {
        status = kAudioHardwareBadDeviceError;
        return nullptr;
    }
    // The channel count is capped to fit the pointer arrays: a 64-channel device is opened with
    // 32.
    const auto format = AudioFormat::standard(
        deviceFormat->sampleRate, std::min<uint32_t>(deviceFormat->channels, Stream::kMaxChannels));
    if (!format) {
        status = kAudioHardwareBadDeviceError;
        return nullptr;
    }
    status = 0;
    return std::make_shared<PipeWireInputDriver>(hardware, *name, *format);
}

PipeWireInputDriver::PipeWireInputDriver(std::shared_ptr<PipeWireAudioHardware> hardware,
                                         QString nodeName, AudioFormat format)
    : m_hardware(std::move(hardware)), m_nodeName(std::move(nodeName)), m_format(format)
{
}

PipeWireInputDriver::~PipeWireInputDriver()
{
    stop();
}

// Returns nothing on success. A running stream is stopped first, so after an error the driver
// holds none.
std::optional<AudioError> PipeWireInputDriver::start(CaptureCallback capture)
{
    stop();
    pw_core *core = m_hardware ? m_hardware->core() : nullptr;
    if (!core)
        return AudioError(kAudioHardwareNotRunningError,
                          Text::tr("The PipeWire audio service is not running."));
    // On the heap because PipeWire and the loss observer keep its raw address, which stays the
    // same when ownership moves to m_stream. Rate, channels and callback are set before
    // connecting, as the data thread does not wait for the loop lock.
    auto stream = std::make_unique<Stream>();
    stream->loop = m_hardware->threadLoop();
    stream->channels = m_format.channelCount();
    stream->dating = InputCycleDating(m_format.sampleRate());
    stream->capture = std::move(capture);

    const QByteArray target = m_nodeName.toUtf8();
    pw_thread_loop_lock(stream->loop);
    pw_properties *props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE,
        PipeWireStreamFormat::kMediaRole, PW_KEY_NODE_NAME, "corvella-input",
        PW_KEY_NODE_DESCRIPTION, "CorvellaRecord", PW_KEY_MEDIA_NAME, "CorvellaRecord",
        "target.object", target.constData(), PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
    // No node.latency, as in the output driver: starting and stopping the engine must not change
    // the graph's quantum.
    stream->stream = PipeWireStreamFormat::connectPlanarStream(
        core, props, true, uint32_t(m_format.sampleRate()), m_format.channelCount(),
        &stream->listener, &kInputEvents, stream.get());
    if (!stream->stream) {
        pw_thread_loop_unlock(stream->loop);
        return AudioError(kAudioHardwareUnspecifiedError,
                          Text::tr("The microphone could not be opened."));
    }
    Stream *raw = stream.get();
    // Registered under the same lock as the connect, so a loss cannot slip in between and leave
    // the stream alive after its core.
    stream->lossObserver = m_hardware->addConnectionLossObserver([raw](bool) { raw->release(); });
    pw_thread_loop_unlock(stream->loop);
    m_stream = std::move(stream);
    return std::nullopt;
}

// The observer is removed under the lock before the Stream is freed, since it holds a raw pointer
// to it. This is needed even after a loss, when the PipeWire stream is already gone. Calling it
// again does nothing.
void PipeWireInputDriver::stop()
{
    if (!m_stream)
        return;
    pw_thread_loop_lock(m_stream->loop);
    m_hardware->removeConnectionLossObserver(m_stream->lossObserver);
    m_stream->release();
    pw_thread_loop_unlock(m_stream->loop);
    m_stream.reset();
}

} // namespace corvella
