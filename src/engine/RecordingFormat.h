#pragma once

#include "audio/AudioFileSettings.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace corvella {

// The file format of a recording; the raw values are the file extensions, and the order of
// the cases is the order in which they are offered to the user. New formats go at the end, so
// that stored raw values keep their meaning.
enum class RecordingFormat { m4a, wav, aiff, flac, opus };

QList<RecordingFormat> allRecordingFormats();
// Exactly "m4a", "wav", "aiff", "flac" or "opus" (case-sensitive); anything else gives no format.
std::optional<RecordingFormat> recordingFormatFromRaw(const QString &raw);
QString rawValue(RecordingFormat format);
QString displayName(RecordingFormat format);

// The settings the output file is created with: AAC at 256 kbit/s for m4a, 16-bit interleaved
// integer PCM for wav (little-endian) and aiff (big-endian), 16-bit FLAC for flac, Opus in Ogg
// at 160 kbit/s for opus (which takes 48 kHz only).
AudioFileSettings fileSettings(RecordingFormat format, double sampleRate,
                               std::uint32_t channelCount);

} // namespace corvella
