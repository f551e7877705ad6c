/*
 * Maps each recording format to its stored text, its label for the user and the settings its file
 * is written with. The list of all formats drives parsing, while three separate switches supply
 * the rest. A new format therefore needs an entry in the list and a case in each switch.
 */
#include "engine/RecordingFormat.h"

#include "support/Text.h"

namespace corvella {

QList<RecordingFormat> allRecordingFormats()
{
    return {RecordingFormat::m4a, RecordingFormat::wav, RecordingFormat::aiff,
            RecordingFormat::flac, RecordingFormat::opus};
}

std::optional<RecordingFormat> recordingFormatFromRaw(const QString &raw)
{
    // Parsing compares against rawValue instead of keeping a second table, so the two directions
    // cannot disagree. A format left out of the list would still have a raw value but could not be
    // read back.
    for (RecordingFormat format : allRecordingFormats()) {
        if (rawValue(format) == raw)
            return format;
    }
    return std::nullopt;
}

QString rawValue(RecordingFormat format)
{
    switch (format) {
    case RecordingFormat::m4a:
        return QStringLiteral("m4a");
    case RecordingFormat::wav:
        return QStringLiteral("wav");
    case RecordingFormat::aiff:
        return QStringLiteral("aiff");
    case RecordingFormat::flac:
        return QStringLiteral("flac");
    case RecordingFormat::opus:
        return QStringLiteral("opus");
    }
    return QStringLiteral("m4a");
}

QString displayName(RecordingFormat format)
{
    switch (format) {
    case RecordingFormat::m4a:
        return Text::tr("Normal — smaller files (AAC, .m4a)");
    case RecordingFormat::wav:
        return Text::tr("Uncompressed — very large files (WAV, .wav)");
    case RecordingFormat::aiff:
        return Text::tr("Uncompressed — very large files (AIFF, .aiff)");
    case RecordingFormat::flac:
        return Text::tr("Lossless — large files (FLAC, .flac)");
    case RecordingFormat::opus:
        return Text::tr("Compact — small files (Opus, .opus)");
    }
    return QString();
}

AudioFileSettings fileSettings(RecordingFormat format, double sampleRate,
                               std::uint32_t channelCount)
{
    AudioFileSettings settings;
    // The rate and channel count are passed on unchecked for every format, so a caller choosing
    // opus must itself supply 48 kHz.
    settings.sampleRate = sampleRate;
    settings.channelCount = channelCount;
    switch (format) {
    case RecordingFormat::m4a:
        settings.formatID = AudioFileSettings::kFormatMpeg4Aac;
        settings.encoderBitRate = 256000;
        return settings;
    case RecordingFormat::flac:
        settings.formatID = AudioFileSettings::kFormatFlac;
        settings.bitDepth = 16;
        return settings;
    case RecordingFormat::opus:
        settings.formatID = AudioFileSettings::kFormatOpus;
        settings.encoderBitRate = 160000;
        return settings;
    case RecordingFormat::wav:
    case RecordingFormat::aiff:
        break;
    }
    // Only the PCM formats get here, as the compressed cases have returned; they differ in byte
    // order alone. At 48 kHz in stereo, 16-bit samples take 48000 × 2 × 2 = 192000 bytes a second,
    // or 1536 kbit/s against the 256 of m4a.
    settings.formatID = AudioFileSettings::kFormatLinearPcm;
    settings.bitDepth = 16;
    settings.isFloat = false;
    settings.isBigEndian = format == RecordingFormat::aiff;
    settings.isNonInterleaved = false;
    return settings;
}

} // namespace corvella
