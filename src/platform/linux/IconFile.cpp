/*
 * Loads icon files into memory under strict limits and decodes them from there. Both the image and
 * the size query go through read(), so the decoder works on a bounded buffer and never opens the
 * path itself.
 */
#include "platform/linux/IconFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvella::IconFile {

namespace {

// The limit is inclusive: a file of exactly 4194304 bytes passes.
bool isSmallRegularFile(const struct stat &info)
{
    return S_ISREG(info.st_mode) && info.st_size <= kMaximumSize;
}

// The decoder reads from a buffer and sees no file name, so the suffix is passed as its format:
// "Logo.SVG" gives "svg".
QByteArray formatOf(const QString &path)
{
    return QFileInfo(path).suffix().toLower().toLatin1();
}

} // namespace

std::optional<QByteArray> read(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Looked at before it is opened: opening a device may already do something.
    struct stat info {};
    if (::stat(name.constData(), &info) != 0 || !isSmallRegularFile(info))
        return std::nullopt;
    // O_NONBLOCK keeps the open of a pipe from waiting for a writer, O_NOCTTY keeps a terminal
    // from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs
    // started meanwhile.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return std::nullopt;
    // And again once open, for a file swapped between the two looks.
    QFile file;
    // QFile owns the descriptor only once its open succeeds; on each failure here it must be
    // closed by hand, and after success the QFile closes it.
    if (::fstat(descriptor, &info) != 0 || !isSmallRegularFile(info) ||
        !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return std::nullopt;
    }
    // Asks for one byte more than allowed, so a file that grew after the check shows itself by
    // 4194305 bytes and is refused instead of being cut.
    QByteArray bytes = file.read(kMaximumSize + 1);
    if (bytes.size() > kMaximumSize || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

QImage image(const QString &path)
{
    std::optional<QByteArray> bytes = read(path);
    if (!bytes)
        return {};
    // The buffer points at `bytes` without copying, so both must outlive the reader.
    QBuffer buffer(&*bytes);
    const QByteArray format = formatOf(path);
    QImageReader reader(&buffer, format);
    if (format == "svg" || format == "svgz")
        reader.setScaledSize(QSize(256, 256));
    return reader.read();
}

// An unreadable file gives the default QSize, whose width is -1; the icon search in LinuxWorkspace
// relies on that to pass over it.
QSize size(const QString &path)
{
    std::optional<QByteArray> bytes = read(path);
    if (!bytes)
        return {};
    QBuffer buffer(&*bytes);
    return QImageReader(&buffer, formatOf(path)).size();
}

} // namespace corvella::IconFile
