#include "audio/SndfileWriter.h"

#include "audio/AudioError.h"
#include "audio/Dsp.h"

#include <QFile>
#include <QFileInfo>

namespace corvella {

namespace {

constexpr int32_t kUnsupportedFormat = fourCharCode("fmt?");
constexpr int32_t kCannotCreate = -54; // permission / I/O

int sampleFormat(const AudioFileSettings &settings)
{
    const int bits = settings.bitDepth.value_or(16);
    if (settings.isFloat.value_or(false))
        return bits == 64 ? SF_FORMAT_DOUBLE : bits == 32 ? SF_FORMAT_FLOAT : 0;
    switch (bits) {
    case 8:
        return SF_FORMAT_PCM_S8;
    case 16:
        return SF_FORMAT_PCM_16;
    case 24:
        return SF_FORMAT_PCM_24;
    case 32:
        return SF_FORMAT_PCM_32;
    default:
        return 0;
    }
}

} // namespace

SndfileWriter::SndfileWriter(const QString &path, const AudioFileSettings &settings)
    : m_channels(settings.channelCount), m_framesPerHeaderUpdate(settings.sampleRate)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    const int container = extension == "wav" ? SF_FORMAT_WAV : SF_FORMAT_AIFF;
    const int samples = sampleFormat(settings);
    // The container's own byte order is left to libsndfile: asking for it explicitly turns an
    // AIFF file into AIFC.
    const bool bigEndian = settings.isBigEndian.value_or(container == SF_FORMAT_AIFF);
    const int endian = bigEndian == (container == SF_FORMAT_AIFF)
                           ? SF_ENDIAN_FILE
                           : (bigEndian ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE);
    SF_INFO info{};
    info.samplerate = int(settings.sampleRate);
    info.channels = int(settings.channelCount);
    info.format = container | samples | endian;
    if (samples == 0 || info.samplerate <= 0 || !sf_format_check(&info))
        throw AudioError(
            kUnsupportedFormat,
            QStringLiteral("This kind of PCM cannot be written to a “%1” file.").arg(extension));
    m_file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!m_file)
        throw AudioError(kCannotCreate, QStringLiteral("The file could not be created: %1")
                                            .arg(QString::fromUtf8(sf_strerror(nullptr))));
    sf_command(m_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    m_sixteenBit = samples == SF_FORMAT_PCM_16;
}

SndfileWriter::~SndfileWriter()
{
    finish();
}

std::optional<QString> SndfileWriter::write(const float *const *channels, uint32_t frames)
{
    if (!m_file)
        return QStringLiteral("The file is closed.");
    const size_t samples = size_t(frames) * m_channels;
    sf_count_t written = 0;
    if (m_sixteenBit) {
        m_interleaved16.resize(samples);
        dsp::interleaveToInt16(channels, m_channels, m_interleaved16.data(), frames);
        written = sf_writef_short(m_file, m_interleaved16.data(), frames);
    } else {
        m_interleaved.resize(samples);
        for (uint32_t c = 0; c < m_channels; ++c)
            for (uint32_t i = 0; i < frames; ++i)
                m_interleaved[size_t(i) * m_channels + c] = channels[c][i];
        written = sf_writef_float(m_file, m_interleaved.data(), frames);
    }
    if (written != sf_count_t(frames))
        return QString::fromUtf8(sf_strerror(m_file));
    m_framesSinceHeaderUpdate += frames;
    if (m_framesSinceHeaderUpdate >= m_framesPerHeaderUpdate) {
        sf_command(m_file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        m_framesSinceHeaderUpdate = 0;
    }
    return std::nullopt;
}

void SndfileWriter::finish()
{
    if (m_file) {
        sf_close(m_file);
        m_file = nullptr;
    }
}

} // namespace corvella
