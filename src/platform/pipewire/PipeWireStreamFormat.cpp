#include "platform/pipewire/PipeWireStreamFormat.h"

#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

namespace corvella::PipeWireStreamFormat {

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
        info.flags = SPA_AUDIO_FLAG_UNPOSITIONED;
    }
    return spa_format_audio_raw_build(builder, SPA_PARAM_EnumFormat, &info);
}

} // namespace corvella::PipeWireStreamFormat
