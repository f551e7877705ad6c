#pragma once

#include "engine/facility/AudioFileSettings.h"
#include "engine/facility/AudioFileWriter.h"

#include <sndfile.h>

#include <vector>

namespace corvella {

// WAV and AIFF through libsndfile. The header is rewritten after every write, so the file on
// disk is always complete up to its last write.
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
    std::vector<float> m_interleaved;
};

} // namespace corvella
