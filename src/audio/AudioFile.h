#pragma once

#include "audio/AudioFileSettings.h"
#include "audio/AudioFormat.h"
#include "audio/PcmBuffer.h"

#include <QUrl>

#include <memory>

namespace corvella {

class AudioFileWriter;
class FileAnchor;

// An audio file being written: ".wav" and ".aiff" as PCM, ".flac" as FLAC and ".opus" as Opus in
// Ogg through libsndfile, ".m4a" as AAC in MPEG-4 through FFmpeg. Written so that a process
// killed mid-way leaves a file that plays up to about its last second. Samples that are NaN or
// infinite are written as silence. If the file's folder is removed while it is written, the
// file is put back there when it is finished.
//
// Not thread-safe: one thread at a time (the writer's queue).
class AudioFile {
public:
    // Creates (or replaces) the file. Throws AudioError with a readable description when the
    // settings or the extension are not supported or the file cannot be created; a file it
    // created is then removed again.
    AudioFile(const QUrl &url, const AudioFileSettings &settings);
    // Finishes the file if `finish` was not called, ignoring any failure.
    ~AudioFile();
    AudioFile(const AudioFile &) = delete;
    AudioFile &operator=(const AudioFile &) = delete;

    const QUrl &url() const { return m_url; }

    // What `write` accepts: the standard layout at the file's rate and channel count.
    const AudioFormat &processingFormat() const { return m_processingFormat; }

    // Appends the buffer's frames. Throws AudioError when the buffer is not in the processing
    // format or the file refuses the data.
    void write(const PcmBuffer &buffer);

    // Completes the file. Throws AudioError saying what was kept when it could not be
    // completed; the file then holds what was written as far as it is good.
    void finish();

private:
    QUrl m_url;
    AudioFormat m_processingFormat;
    std::unique_ptr<FileAnchor> m_anchor;
    std::unique_ptr<AudioFileWriter> m_writer;
};

} // namespace corvella
