/*
 * Offers PipeWire a raw float format, connects streams with it, moves them into a shared driver
 * group and checks the times they report. The format goes out at connect; a param_changed handler
 * then calls the group join, and a process handler passes its reported time through cycleStart. No
 * state is kept here: the joined flag, the hook and the event data belong to the caller.
 */
#include "platform/pipewire/PipeWireStreamFormat.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

#include <ctime>

namespace corvella::PipeWireStreamFormat {

namespace {
// Older than this, a cycle's time is a stale report: no cycle lasts nearly that long, and a
// late process call is late by cycles, not by half a second.
constexpr int64_t kStaleReportNs = 500'000'000;
} // namespace

int64_t monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::optional<int64_t> cycleStart(int64_t reportedNow)
{
    // A report 20 ms old passes and one 600 ms old does not; a time slightly ahead of the clock
    // gives a negative age and passes too.
    if (reportedNow <= 0 || monotonicNow() - reportedNow > kStaleReportNs)
        return std::nullopt;
    return reportedNow;
}

void joinDriverGroupOnceLinked(pw_stream *stream, uint32_t id, const spa_pod *param, bool &joined)
{
    // A null param means the format was cleared. The flag stays set then, so a later format does
    // not update the properties again.
    if (id != SPA_PARAM_Format || !param || joined || !stream)
        return;
    joined = true;
    const spa_dict_item item = SPA_DICT_ITEM_INIT(PW_KEY_NODE_GROUP, kDriverGroup);
    const spa_dict dict = SPA_DICT_INIT(&item, 1);
    pw_stream_update_properties(stream, &dict);
}

const spa_pod *build(spa_pod_builder *builder, uint32_t rate, uint32_t channels, bool planar)
{
    spa_audio_info_raw info{};
    info.format = planar ? SPA_AUDIO_FORMAT_F32P : SPA_AUDIO_FORMAT_F32;
    info.rate = rate;
    info.channels = channels;
    if (channels == 1) {
        info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    } else if (channels == 2) {
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
    } else {
        // Zero channels also ends up here, not just three or more.
        info.flags = SPA_AUDIO_FLAG_UNPOSITIONED;
    }
    // The pod lies in the builder's memory, so that buffer must outlive its use.
    return spa_format_audio_raw_build(builder, SPA_PARAM_EnumFormat, &info);
}

pw_stream *connectPlanarStream(pw_core *core, pw_properties *properties, bool capture,
                               uint32_t rate, uint32_t channels, spa_hook *listener,
                               const pw_stream_events *events, void *data)
{
    // The stream owns the properties from here even on failure, so the null return frees nothing.
    pw_stream *stream = pw_stream_new(core, "CorvellaRecord", properties);
    if (!stream)
        return nullptr;
    // Listening before connecting lets the handler see the first state and format events.
    pw_stream_add_listener(stream, listener, events, data);
    uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod *params[1] = {build(&builder, rate, channels, true)};
    const int result =
        pw_stream_connect(stream, capture ? PW_DIRECTION_INPUT : PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                          PW_STREAM_FLAG_RT_PROCESS),
                          params, 1);
    if (result < 0) {
        // The hook goes first, so destroying the stream sends no events to the caller's data.
        spa_hook_remove(listener);
        pw_stream_destroy(stream);
        return nullptr;
    }
    return stream;
}

} // namespace corvella::PipeWireStreamFormat
