/*
 * Keeps a file reachable through an open descriptor, even after its path stops naming it. The
 * constructor opens the file and requests the lock; restore and removeIfCreated first ask isAtPath
 * whether path and descriptor still mean the same file, and restore copies from the descriptor
 * into a newly made one.
 */
#include "audio/FileAnchor.h"

#include "audio/AudioError.h"
#include "support/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvella {

namespace {

constexpr int32_t kCannotCreate = -54; // permission / I/O

// The system's text for an errno value, safe from any thread (strerror is not).
QString systemError(int error)
{
    return QString::fromLocal8Bit(std::generic_category().message(error).c_str());
}

// The kernel advances `in` and the file position of `to` together, so the fallback loop resumes
// where copy_file_range stopped. Reading `from` at explicit offsets leaves its own position
// untouched.
std::optional<QString> copyAll(int from, int to)
{
    loff_t in = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(from, &in, to, nullptr, 1 << 30, 0);
        if (n == 0)
            return std::nullopt;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL)
            return systemError(errno);
        break;
    }
    // Where the file systems cannot copy between them, an ordinary read and write.
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::pread(from, buffer, sizeof buffer, in);
        if (n == 0)
            return std::nullopt;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return systemError(errno);
        }
        // A write may take fewer bytes than offered: after 40000 of 65536, the next round offers
        // the remaining 25536.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return systemError(errno);
            done += w;
        }
        in += n;
    }
}

} // namespace

FileAnchor::FileAnchor(const QString &path) : m_path(path)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes success proof that this call created the file, which removeIfCreated depends on
    // before deleting.
    m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    m_created = m_fd >= 0;
    // O_NOFOLLOW refuses a symbolic link as the last path component, so the link's target is not
    // emptied.
    if (m_fd < 0 && errno == EEXIST)
        m_fd = ::open(name.constData(), O_RDWR | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0) {
        const QString reason = systemError(errno);
        throw AudioError(kCannotCreate, Text::tr("The file could not be created: %1").arg(reason),
                         reason);
    }
    ::flock(m_fd, LOCK_EX | LOCK_NB);
}

FileAnchor::~FileAnchor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FileAnchor::isAtPath() const
{
    struct stat atPath {};
    struct stat open {};
    // Device and inode together identify a file; a different file under the same name does not
    // match.
    return ::stat(QFile::encodeName(m_path).constData(), &atPath) == 0 &&
           ::fstat(m_fd, &open) == 0 && atPath.st_dev == open.st_dev &&
           atPath.st_ino == open.st_ino;
}

std::optional<QString> FileAnchor::restore()
{
    if (isAtPath())
        return std::nullopt;
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return Text::tr("Its folder was removed and could not be created again.");
    const QByteArray name = QFile::encodeName(m_path);
    // O_EXCL again: a file that has meanwhile taken the path makes this fail and is not
    // overwritten.
    const int to = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (to < 0)
        return Text::tr("Its folder was removed, and it could not be written there again: %1")
            .arg(systemError(errno));
    std::optional<QString> problem = copyAll(m_fd, to);
    // Some write errors surface only when the data is flushed, so a failed fsync counts as a
    // failed copy.
    if (!problem && ::fsync(to) != 0)
        problem = systemError(errno);
    ::close(to);
    // A partial copy must not stay at the path, where it would pass for the whole recording.
    if (problem) {
        ::unlink(name.constData());
        return Text::tr("Its folder was removed, and it could not be written there again: %1")
            .arg(*problem);
    }
    return std::nullopt;
}

void FileAnchor::removeIfCreated()
{
    if (m_created && isAtPath())
        ::unlink(QFile::encodeName(m_path).constData());
}

} // namespace corvella
