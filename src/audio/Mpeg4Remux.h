#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace corvella {

// Copies every packet of a (fragmented) MPEG-4 file into a plain one with the index in front,
// through FFmpeg, without decoding. `frames` at `rate`, when given, is the length written: the
// fragments give the last packet a whole frame's duration, and shortening it makes the edit
// list end on the last frame written, not on the encoder's padding. A file cut short by a crash
// is copied up to its last whole packet. The problem when it fails.
std::optional<QString> remuxToPlainMpeg4(const QString &from, const QString &to,
                                         std::optional<int64_t> frames = std::nullopt,
                                         int rate = 0);

// Whether the file on disk is fragmented MPEG-4: a top-level "moof" box follows its index.
bool isFragmentedMpeg4(int descriptor);

} // namespace corvella
