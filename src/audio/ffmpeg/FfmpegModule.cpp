#include "audio/ffmpeg/FfmpegModule.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace corvella::ffmpeg {

QString describe(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace corvella::ffmpeg

// The one symbol the program looks up.
extern "C" __attribute__((visibility("default"))) const corvella::Mpeg4Module::Functions *
corvella_mpeg4_module()
{
    // The program writes no log; FFmpeg's own chatter is kept for real errors.
    av_log_set_level(AV_LOG_ERROR);
    static const corvella::Mpeg4Module::Functions functions{
        corvella::Mpeg4Module::kInterfaceVersion, &corvella::ffmpeg::openAacEncoder,
        &corvella::ffmpeg::remuxToPlainMpeg4};
    return &functions;
}
