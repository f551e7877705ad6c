#pragma once

#include "audio/AudioFileSettings.h"
#include "audio/AudioFileWriter.h"
#include "audio/Mpeg4Module.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace corvella {

class FileAnchor;

// AAC in MPEG-4 through the MPEG-4 module (FFmpeg's native encoder). While recording the file
// is fragmented MP4 with fragments of about a second, each on disk as soon as it is made, so a
// killed process leaves a playable file; `finish` turns it into a plain MP4 with its index in
// front and puts it in place with one rename. When that fails the fragmented file stays, and
// plays.
class AacFileWriter : public AudioFileWriter {
public:
    static constexpr int kDefaultBitRate = 256000;

    // Writes the anchor's file through its path. `encoderOptions` (FFmpeg's, `key=value:…`)
    // are set over the module's choice, to compare them. Throws AudioError, also when the module
    // cannot be loaded.
    AacFileWriter(FileAnchor &file, const AudioFileSettings &settings,
                  const QString &encoderOptions = {});
    ~AacFileWriter() override;

    std::optional<QString> write(const float *const *channels, uint32_t frames) override;
    std::optional<QString> finish() override;

private:
    FileAnchor &m_anchor;
    QString m_path;
    int m_sampleRate = 0;
    std::unique_ptr<Mpeg4Module::Encoder> m_encoder;
    bool m_finished = false;
};

} // namespace corvella
