#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace corvella::IconFile {

// Icons are named by other programs' desktop entries, so an icon path may name a pipe that
// never delivers, a device or a huge file. Only regular files of at most this size are read.
inline constexpr qint64 kMaximumSize = 4 * 1024 * 1024;

// The bytes of the regular file at `path`; nothing for anything else (a pipe, a device, a
// folder), a file above the limit, or one that cannot be read. Opening never waits for a writer.
std::optional<QByteArray> read(const QString &path);

// The image in the file at `path` (an SVG drawn at 256 × 256); a null image when it has none.
QImage image(const QString &path);

// The size of the image in the file at `path`; an invalid size when it has none.
QSize size(const QString &path);

} // namespace corvella::IconFile
