#pragma once

#include <QString>

#include <optional>

namespace corvella {

// The open descriptor of a recording being written. It holds an exclusive lock on the file, so
// that the repair at the next start leaves a file that another process is still writing alone,
// and it keeps the data reachable when the file's folder is removed while it is written: the
// file can then be put back at its path from the descriptor.
//
// Not thread-safe: one thread at a time (the writer's queue).
class FileAnchor {
public:
    // Creates the file, or empties one already there. Throws AudioError.
    explicit FileAnchor(const QString &path);
    ~FileAnchor();
    FileAnchor(const FileAnchor &) = delete;
    FileAnchor &operator=(const FileAnchor &) = delete;

    const QString &path() const { return m_path; }
    // Open for reading and writing; what is read through it gives the offset explicitly.
    int descriptor() const { return m_fd; }

    // Whether the path still names this file.
    bool isAtPath() const;
    // When the path no longer names this file, creates its folder again and copies the file
    // there from the descriptor. The problem when it cannot.
    std::optional<QString> restore();
    // Removes the file when this anchor created it and the path still names it; for a start
    // that failed, so that no empty file is left.
    void removeIfCreated();

private:
    QString m_path;
    int m_fd = -1;
    bool m_created = false;
};

} // namespace corvella
