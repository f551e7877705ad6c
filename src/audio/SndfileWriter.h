#pragma once

#include "audio/AudioFileSettings.h"
#include "audio/AudioFileWriter.h"

#include <sndfile.h>

#include <cstdint>
#include <vector>

namespace corvella {

// WAV and AIFF through libsndfile. Every write goes straight to the file, and the header is
// rewritten once a second of audio has been written since the last time, so the file on disk
// is always complete up to about its last second.
class SndfileWriter : public AudioFileWriter {
public:
    // Throws AudioError.
    SndfileWriter(const QString &path, const AudioFileSettings &settings);
    ~SndfileWriter() override;

    std::optional<QString> write(const float *const *channels, uint32_t frames) override;
    void finish() override;

private:
    SNDFILE *m_file = nullptr;
    uint32_t m_channels = 0;
    uint32_t m_framesPerHeaderUpdate = 0;
    uint64_t m_framesSinceHeaderUpdate = 0;
    // 16-bit files are converted here and handed over as they go on disk; other sample types
    // go through libsndfile's own conversion from float.
    bool m_sixteenBit = false;
    std::vector<int16_t> m_interleaved16;
    std::vector<float> m_interleaved;
};

} // namespace corvella
