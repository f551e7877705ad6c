#pragma once

#include "audio/AudioFileSettings.h"
#include "audio/AudioFileWriter.h"

#include <QString>

#include <cstdint>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace corvella {

class FileAnchor;

// AAC in MPEG-4 through FFmpeg's native encoder. While recording the file is fragmented MP4
// with fragments of about a second, each on disk as soon as it is made, so a killed process
// leaves a playable file; `finish` turns it into a plain MP4 with its index in front and puts
// it in place with one rename. When that fails the fragmented file stays, and plays.
class AacFileWriter : public AudioFileWriter {
public:
    static constexpr int kDefaultBitRate = 256000;

    // Writes the anchor's file through its path. Throws AudioError.
    AacFileWriter(FileAnchor &file, const AudioFileSettings &settings);
    ~AacFileWriter() override;

    std::optional<QString> write(const float *const *channels, uint32_t frames) override;
    std::optional<QString> finish() override;

private:
    std::optional<QString> encodeAvailable(bool flush);
    std::optional<QString> drainEncoder();
    std::optional<QString> completeFragments();
    void release();

    FileAnchor &m_anchor;
    QString m_path;
    uint32_t m_channels = 0;
    int m_sampleRate = 0;
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    AVStream *m_stream = nullptr;
    AVAudioFifo *m_fifo = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    int64_t m_samplesEncoded = 0;
    bool m_finished = false;
};

} // namespace corvella
