/*
 * Checks the requested settings against the file name, picks the writer for them and passes audio
 * buffers on to it. The constructor makes the FileAnchor first and the writer on top of it,
 * write() feeds the writer, and finish() closes both, after which the object accepts no more
 * frames. Problems the writer returns as text become AudioError here.
 */
#include "audio/AudioFile.h"

#include "audio/AacFileWriter.h"
#include "audio/AudioError.h"
#include "audio/FileAnchor.h"
#include "audio/SndfileWriter.h"
#include "support/Text.h"

#include <QFileInfo>

namespace corvella {

namespace {

constexpr int32_t kUnsupportedFileType = fourCharCode("typ?");
constexpr int32_t kUnsupportedFormat = fourCharCode("fmt?");
constexpr int32_t kCannotFinish = -36; // I/O

// Runs in the constructor's initialiser list, so an invalid rate or channel count throws before
// anything is created on disk.
AudioFormat processingFormatFor(const AudioFileSettings &settings)
{
    auto format = AudioFormat::standard(settings.sampleRate, settings.channelCount);
    if (!format)
        throw AudioError(kUnsupportedFormat,
                         Text::tr("The sample rate or channel count is not valid."));
    return *format;
}

} // namespace

AudioFile::AudioFile(const QUrl &url, const AudioFileSettings &settings)
    : m_url(url), m_processingFormat(processingFormatFor(settings))
{
    if (!url.isLocalFile())
        throw AudioError(kUnsupportedFileType, Text::tr("Only local files can be written."));
    const QString path = url.toLocalFile();
    // Lower-cased, so "Take.WAV" counts as "wav". Format and extension must agree: linear PCM with
    // "flac" matches neither group and is refused before the file is touched.
    const QString extension = QFileInfo(path).suffix().toLower();
    const uint32_t format = settings.formatID;
    const bool aac =
        format == AudioFileSettings::kFormatMpeg4Aac && (extension == "m4a" || extension == "mp4");
    const bool sndfile =
        (format == AudioFileSettings::kFormatLinearPcm &&
         (extension == "wav" || extension == "aiff" || extension == "aif")) ||
        (format == AudioFileSettings::kFormatFlac && extension == "flac") ||
        (format == AudioFileSettings::kFormatOpus && (extension == "opus" || extension == "ogg"));
    if (!aac && !sndfile)
        throw AudioError(kUnsupportedFileType,
                         Text::tr("The file type “%1” cannot hold this format.").arg(extension));
    m_anchor = std::make_unique<FileAnchor>(path);
    // The destructor does not run when a constructor throws, so the file has to be removed here
    // before the error is passed on.
    try {
        if (aac)
            m_writer = std::make_unique<AacFileWriter>(*m_anchor, settings);
        else
            m_writer = std::make_unique<SndfileWriter>(*m_anchor, settings);
    } catch (...) {
        m_anchor->removeIfCreated();
        throw;
    }
}

AudioFile::~AudioFile()
{
    if (m_writer)
        m_writer->finish();
}

void AudioFile::finish()
{
    if (!m_writer)
        return;
    const std::optional<QString> problem = m_writer->finish();
    // The writer was built on the anchor, so it goes first. Both are released before the throw,
    // which means a second finish(), or the destructor, does nothing even after a failure.
    m_writer.reset();
    m_anchor.reset();
    if (problem)
        throw AudioError(kCannotFinish, *problem);
}

void AudioFile::write(const PcmBuffer &buffer)
{
    const AudioFormat &format = buffer.format();
    if (!buffer.floatChannelData() || format.isInterleaved() ||
        format.sampleRate() != m_processingFormat.sampleRate() ||
        format.channelCount() != m_processingFormat.channelCount())
        throw AudioError(kUnsupportedFormat,
                         Text::tr("The audio is not in the file’s processing format."));
    // Tested before the closed check, so an empty buffer in the right format is accepted quietly
    // even after finish(), while one in the wrong format is still refused.
    if (buffer.frameLength() == 0)
        return;
    if (!m_writer)
        throw AudioError(kUnsupportedFormat, Text::tr("The file is closed."));
    if (auto problem = m_writer->write(buffer.floatChannelData(), buffer.frameLength()))
        throw AudioError(kUnsupportedFormat, *problem);
}

} // namespace corvella
