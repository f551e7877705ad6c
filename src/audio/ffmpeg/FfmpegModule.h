#pragma once

#include "audio/Mpeg4Module.h"

namespace corvella::ffmpeg {

// FFmpeg's description of one of its error codes.
QString describe(int error);

Mpeg4Module::Encoder *openAacEncoder(const QString &path,
                                     const Mpeg4Module::EncoderSettings &settings,
                                     Mpeg4Module::OpenFailure *failure);

std::optional<QString> remuxToPlainMpeg4(const QString &from, const QString &to,
                                         std::optional<int64_t> frames, int rate);

} // namespace corvella::ffmpeg
