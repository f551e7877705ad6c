// A microphone on a clock of its own, for the end-to-end tests: a mono Audio/Source node that
// drives its own graph cycles from a timer running `ppm` parts per million fast (negative: slow)
// against the system's monotonic clock, the clock the test session's speakers run on. Like a USB
// microphone with its own crystal, it delivers 48000 * (1 + ppm / 1e6) frames per real second.
// The sound it picks up is a click (2 ms at 0.5) at every whole real second, so a recording on
// the speakers' clock must show the clicks exactly one second apart.
//
// When PipeWire schedules it from another driver instead (a driver group joined it to the
// speakers), it does what a hardware source does then: it delivers what the graph asks for, and
// its clicks stay on the real seconds, now counted in the graph's frames.
//
// PipeWire 0.3.65's own test nodes cannot stand in for it: the null sink and the dummy driver
// both time their cycles from the monotonic clock at exactly the graph's rate, with no setting
// for a rate of their own. A client driving its own cycles can.
//
// Usage: corvella_e2e_clocked_microphone NODE_NAME PPM
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr uint32_t kNominalRate = 48000;
constexpr uint32_t kQuantum = 1024;
constexpr uint32_t kClickFrames = 96;
constexpr float kClickLevel = 0.5f;

struct Microphone {
    pw_main_loop *loop = nullptr;
    pw_stream *stream = nullptr;
    spa_hook listener{};
    spa_source *timer = nullptr;
    double ownRate = kNominalRate; // frames per real second when driving
    double seconds = 0;            // real time of the next frame, since the first one
    double nextClick = 1;
    uint32_t clickLeft = 0; // frames of a click still to write
};

void fill(Microphone &mic, float *out, uint32_t frames, double rate)
{
    for (uint32_t i = 0; i < frames; ++i) {
        const double at = mic.seconds + i / rate;
        if (at >= mic.nextClick - 0.5 / rate) {
            mic.clickLeft = kClickFrames;
            mic.nextClick += 1;
        }
        out[i] = mic.clickLeft > 0 ? kClickLevel : 0.0f;
        if (mic.clickLeft > 0)
            --mic.clickLeft;
    }
    mic.seconds += frames / rate;
}

// The data thread, as a device's cycles would run.
void onProcess(void *data)
{
    auto &mic = *static_cast<Microphone *>(data);
    pw_buffer *buffer = pw_stream_dequeue_buffer(mic.stream);
    if (!buffer)
        return;
    spa_data &d = buffer->buffer->datas[0];
    if (!d.data) {
        pw_stream_queue_buffer(mic.stream, buffer);
        return;
    }
    uint32_t frames = d.maxsize / sizeof(float);
    if (buffer->requested > 0 && buffer->requested < frames)
        frames = uint32_t(buffer->requested);
    // Followed by another driver, a real second is the graph's nominal rate of frames.
    const bool driving = pw_stream_is_driving(mic.stream);
    if (driving)
        frames = std::min(frames, kQuantum);
    fill(mic, static_cast<float *>(d.data), frames, driving ? mic.ownRate : kNominalRate);
    d.chunk->offset = 0;
    d.chunk->stride = sizeof(float);
    d.chunk->size = frames * sizeof(float);
    pw_stream_queue_buffer(mic.stream, buffer);
}

void onTimer(void *data, uint64_t)
{
    auto &mic = *static_cast<Microphone *>(data);
    if (pw_stream_is_driving(mic.stream))
        pw_stream_trigger_process(mic.stream);
}

void onStateChanged(void *data, pw_stream_state, pw_stream_state state, const char *error)
{
    if (state == PW_STREAM_STATE_ERROR) {
        std::fprintf(stderr, "clocked microphone: %s\n", error ? error : "error");
        pw_main_loop_quit(static_cast<Microphone *>(data)->loop);
    }
}

const pw_stream_events kEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = onStateChanged;
    e.process = onProcess;
    return e;
}();

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s NODE_NAME PPM\n", argv[0]);
        return 2;
    }
    pw_init(&argc, &argv);
    Microphone mic;
    mic.ownRate = kNominalRate * (1.0 + std::atof(argv[2]) / 1e6);
    mic.loop = pw_main_loop_new(nullptr);
    pw_loop *loop = pw_main_loop_get_loop(mic.loop);

    pw_properties *props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CLASS, "Audio/Source", PW_KEY_NODE_NAME, argv[1],
        PW_KEY_NODE_DESCRIPTION, "Clocked Microphone", PW_KEY_PRIORITY_DRIVER, "1", nullptr);
    mic.stream = pw_stream_new_simple(loop, "clocked-microphone", props, &kEvents, &mic);

    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = kNominalRate;
    info.channels = 1;
    info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    uint8_t pod[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(pod, sizeof(pod));
    const spa_pod *params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    if (pw_stream_connect(mic.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS |
                                          PW_STREAM_FLAG_RT_PROCESS),
                          params, 1) < 0) {
        std::fprintf(stderr, "clocked microphone: could not connect\n");
        return 1;
    }

    // The cycle timer: absolute, so its period never drifts from the wanted rate.
    mic.timer = pw_loop_add_timer(loop, onTimer, &mic);
    const double period = kQuantum / mic.ownRate;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec interval{};
    interval.tv_sec = time_t(period);
    interval.tv_nsec = long(std::llround((period - double(interval.tv_sec)) * 1e9));
    pw_loop_update_timer(loop, mic.timer, &now, &interval, true);

    pw_main_loop_run(mic.loop);
    pw_stream_destroy(mic.stream);
    pw_main_loop_destroy(mic.loop);
    pw_deinit();
    return 0;
}
