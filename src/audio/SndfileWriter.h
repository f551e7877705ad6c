#pragma once

#include "audio/AudioFileSettings.h"
#include "audio/AudioFileWriter.h"

#include <sndfile.h>

#include <cstdint>
#include <vector>

namespace corvella {

class FileAnchor;

// WAV, AIFF, FLAC and Ogg Opus through libsndfile, on the anchor's descriptor. Every write goes
// straight to the file: FLAC frames and Ogg pages as the encoder makes them, PCM with its header
// rewritten each tenth of a second of audio (a seek and 44 bytes), so the file on disk is
// complete up to about its last tenth of a second.
class SndfileWriter : public AudioFileWriter {
public:
    // Throws AudioError.
    SndfileWriter(FileAnchor &file, const AudioFileSettings &settings);
    ~SndfileWriter() override;

    std::optional<QString> write(const float *const *channels, uint32_t frames) override;
    std::optional<QString> finish() override;

private:
    FileAnchor &m_anchor;
    SNDFILE *m_file = nullptr;
    uint32_t m_channels = 0;
    // 0 for the formats whose header is written once (FLAC, Ogg).
    uint32_t m_framesPerHeaderUpdate = 0;
    uint64_t m_framesSinceHeaderUpdate = 0;
    // 16-bit files are converted here and handed over as they go on disk; other sample types
    // go through libsndfile's own conversion from float.
    bool m_sixteenBit = false;
    std::vector<int16_t> m_interleaved16;
    std::vector<float> m_interleaved;
};

} // namespace corvella
