/*
 * Encodes float audio into a fragmented MPEG-4 file, then rewrites it as a plain one. The
 * constructor opens the encoder or throws, write() feeds it, and finish() completes it, restores
 * the anchor, remuxes into a sibling file and renames that over the recording.
 */
#include "audio/AacFileWriter.h"

#include "audio/AudioError.h"
#include "audio/FileAnchor.h"
#include "audio/Mpeg4Remux.h"
#include "support/Text.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace corvella {

namespace {

constexpr int32_t kUnsupportedFormat = fourCharCode("fmt?");

} // namespace

AacFileWriter::AacFileWriter(FileAnchor &file, const AudioFileSettings &settings,
                             const QString &encoderOptions)
    : m_anchor(file), m_path(file.path()), m_sampleRate(int(settings.sampleRate))
{
    QString problem;
    const Mpeg4Module::Functions *module = Mpeg4Module::load(&problem);
    if (!module)
        throw AudioError(kUnsupportedFormat, problem);
    Mpeg4Module::OpenFailure failure;
    m_encoder.reset(
        module->openEncoder(m_path,
                            {settings.channelCount, m_sampleRate,
                             settings.encoderBitRate.value_or(kDefaultBitRate), encoderOptions},
                            &failure));
    // Throwing here means the destructor does not run, so finish() can rely on an encoder.
    if (!m_encoder)
        throw AudioError(failure.code, failure.description);
}

// Any problem is discarded here; a caller that wants the message calls finish() first.
AacFileWriter::~AacFileWriter()
{
    finish();
}

std::optional<QString> AacFileWriter::write(const float *const *channels, uint32_t frames)
{
    if (m_finished)
        return Text::tr("The file is closed.");
    return m_encoder->write(channels, frames);
}

std::optional<QString> AacFileWriter::finish()
{
    // Set before the work starts, so a second call returns no problem even if the first reported
    // one.
    if (std::exchange(m_finished, true))
        return std::nullopt;
    std::optional<QString> problem = m_encoder->complete();
    // Runs even when completing failed, and its own failure takes precedence in the report.
    if (auto restored = m_anchor.restore())
        return restored;
    if (problem)
        return Text::tr("The end of the recording could not be written (%1); the file "
                        "plays up to its last complete second.")
            .arg(*problem);
    // Sits in the same directory, so the rename stays within one file system and replaces the
    // recording in one step.
    const QString plain = m_path + QStringLiteral(".remux.m4a");
    problem = remuxToPlainMpeg4(m_path, plain, m_encoder->framesEncoded(), m_sampleRate);
    if (!problem && std::rename(QFile::encodeName(plain).constData(),
                                QFile::encodeName(m_path).constData()) != 0)
        problem = QString::fromLocal8Bit(std::generic_category().message(errno).c_str());
    if (!problem)
        return std::nullopt;
    // Removes the leftover copy after a failed remux or rename.
    QFile::remove(plain);
    return Text::tr("The file could not be rewritten as a plain MPEG-4 file (%1); it stays "
                    "in its fragmented form, which plays.")
        .arg(*problem);
}

} // namespace corvella
