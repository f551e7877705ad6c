#pragma once

#include "audio/PcmBuffer.h"

#include <optional>

#include <QString>

namespace corvella {

// One container's way of writing an open file; `AudioFile` picks it by the file's extension.
class AudioFileWriter {
public:
    virtual ~AudioFileWriter() = default;
    // Writes non-interleaved float frames; the problem on failure. The file's writing thread.
    virtual std::optional<QString> write(const float *const *channels, uint32_t frames) = 0;
    // Completes the file, putting it back at its path first if its folder was removed. Called
    // once, before destruction. The problem when the file could not be completed; it then keeps
    // as much as was written.
    virtual std::optional<QString> finish() = 0;
};

} // namespace corvella
