#pragma once

#include "audio/StreamDescription.h"

#include <cstdint>
#include <optional>

namespace corvella {

// How a new audio file is encoded. Optional fields are the settings a format does not use (AAC
// and Opus have no bit depth, PCM no bit rate), left absent rather than given a meaningless value.
struct AudioFileSettings {
    static constexpr uint32_t kFormatMpeg4Aac = fourCharCode("aac ");
    static constexpr uint32_t kFormatLinearPcm = fourCharCode("lpcm");
    static constexpr uint32_t kFormatFlac = fourCharCode("flac");
    static constexpr uint32_t kFormatOpus = fourCharCode("opus");

    uint32_t formatID = 0;
    double sampleRate = 0;
    uint32_t channelCount = 0;
    std::optional<int> encoderBitRate;
    std::optional<int> bitDepth;
    std::optional<bool> isFloat;
    std::optional<bool> isBigEndian;
    std::optional<bool> isNonInterleaved;

    bool operator==(const AudioFileSettings &) const = default;
};

} // namespace corvella
