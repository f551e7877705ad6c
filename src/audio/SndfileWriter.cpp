#include "audio/SndfileWriter.h"

#include "audio/AudioError.h"
#include "audio/Dsp.h"
#include "audio/FileAnchor.h"
#include "support/Text.h"

#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <system_error>

namespace corvella {

namespace {

constexpr int32_t kUnsupportedFormat = fourCharCode("fmt?");
constexpr int32_t kCannotCreate = -54; // permission / I/O
constexpr int kDefaultOpusBitRate = 160000;
// How long the Opus encoder may hold audio before an Ogg page goes to disk.
constexpr double kOggPageLatencyMs = 250;

int pcmSampleFormat(const AudioFileSettings &settings)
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

int sndfileFormat(const QString &extension, const AudioFileSettings &settings)
{
    if (settings.formatID == AudioFileSettings::kFormatOpus)
        return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    if (settings.formatID == AudioFileSettings::kFormatFlac) {
        const int bits = settings.bitDepth.value_or(16);
        return SF_FORMAT_FLAC | (bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
    }
    const int container = extension == "wav" ? SF_FORMAT_WAV : SF_FORMAT_AIFF;
    const int samples = pcmSampleFormat(settings);
    if (samples == 0)
        return 0;
    // The container's own byte order is left to libsndfile: asking for it explicitly turns an
    // AIFF file into AIFC.
    const bool bigEndian = settings.isBigEndian.value_or(container == SF_FORMAT_AIFF);
    const int endian = bigEndian == (container == SF_FORMAT_AIFF)
                           ? SF_ENDIAN_FILE
                           : (bigEndian ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE);
    return container | samples | endian;
}

// libsndfile sets Opus's bit rate as a compression level: 0 is 256 kbit/s per channel, 1 is 6.
double opusCompressionLevel(int bitRate, uint32_t channels)
{
    const double perChannel = double(bitRate) / channels;
    return std::clamp(1.0 - (perChannel - 6000.0) / 250000.0, 0.0, 1.0);
}

// What went wrong with the file, in the system's own words where the system refused: libsndfile
// would prefix them with its own "System error : ".
QString problemWith(SNDFILE *file, int systemError)
{
    if (sf_error(file) == SF_ERR_SYSTEM && systemError != 0)
        return QString::fromLocal8Bit(std::generic_category().message(systemError).c_str());
    return QString::fromUtf8(sf_strerror(file));
}

} // namespace

SndfileWriter::SndfileWriter(FileAnchor &file, const AudioFileSettings &settings)
    : m_anchor(file), m_channels(settings.channelCount)
{
    const QString extension = QFileInfo(file.path()).suffix().toLower();
    SF_INFO info{};
    info.samplerate = int(settings.sampleRate);
    info.channels = int(settings.channelCount);
    info.format = sndfileFormat(extension, settings);
    if (info.format == 0 || info.samplerate <= 0 || !sf_format_check(&info))
        throw AudioError(
            kUnsupportedFormat,
            Text::tr("This kind of audio cannot be written to a “%1” file.").arg(extension));
    // libsndfile gets a descriptor of its own: it closes the one it is given when it fails,
    // whatever it was asked to do.
    const int descriptor = ::fcntl(file.descriptor(), F_DUPFD_CLOEXEC, 0);
    errno = 0;
    m_file = descriptor >= 0 ? sf_open_fd(descriptor, SFM_WRITE, &info, SF_TRUE) : nullptr;
    if (!m_file) {
        const QString reason = problemWith(nullptr, errno);
        throw AudioError(kCannotCreate, Text::tr("The file could not be created: %1").arg(reason),
                         reason);
    }
    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (major == SF_FORMAT_OGG) {
        double level =
            opusCompressionLevel(settings.encoderBitRate.value_or(kDefaultOpusBitRate), m_channels);
        sf_command(m_file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
        double latency = kOggPageLatencyMs;
        sf_command(m_file, SFC_SET_OGG_PAGE_LATENCY_MS, &latency, sizeof latency);
    } else {
        sf_command(m_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
    if (major == SF_FORMAT_WAV || major == SF_FORMAT_AIFF)
        m_framesPerHeaderUpdate = std::max(uint32_t(settings.sampleRate / 10), 1u);
    m_sixteenBit = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
}

SndfileWriter::~SndfileWriter()
{
    if (m_file)
        sf_close(m_file);
}

std::optional<QString> SndfileWriter::write(const float *const *channels, uint32_t frames)
{
    if (!m_file)
        return Text::tr("The file is closed.");
    const size_t samples = size_t(frames) * m_channels;
    sf_count_t written = 0;
    errno = 0;
    if (m_sixteenBit) {
        m_interleaved16.resize(samples);
        dsp::interleaveToInt16(channels, m_channels, m_interleaved16.data(), frames);
        written = sf_writef_short(m_file, m_interleaved16.data(), frames);
    } else {
        m_interleaved.resize(samples);
        dsp::interleaveFinite(channels, m_channels, m_interleaved.data(), frames);
        written = sf_writef_float(m_file, m_interleaved.data(), frames);
    }
    if (written != sf_count_t(frames))
        return problemWith(m_file, errno);
    m_framesSinceHeaderUpdate += frames;
    if (m_framesPerHeaderUpdate > 0 && m_framesSinceHeaderUpdate >= m_framesPerHeaderUpdate) {
        sf_command(m_file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        m_framesSinceHeaderUpdate = 0;
    }
    return std::nullopt;
}

std::optional<QString> SndfileWriter::finish()
{
    if (!m_file)
        return std::nullopt;
    // The last encoder block and the final header go out with the close.
    const int closed = sf_close(m_file);
    m_file = nullptr;
    if (closed != 0)
        return QString::fromUtf8(sf_error_number(closed));
    return m_anchor.restore();
}

} // namespace corvella
