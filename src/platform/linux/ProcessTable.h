#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace corvella {

// What /proc says about processes. The root is injectable so that tests can lay out a small
// tree of their own. Any thread.
class ProcessTable {
public:
    explicit ProcessTable(QString procRoot = QStringLiteral("/proc"));

    const QString &root() const { return m_root; }

    // Every process id present, ascending.
    std::vector<int32_t> pids() const;
    // What /proc/PID/stat says of a process's place and identity. The start time is in clock
    // ticks after boot: with the pid it names one process, as a pid is only reused later; the
    // name tells the program it runs now, which an exec changes.
    struct Status {
        int32_t parent = 0;
        uint64_t startTime = 0;
        QByteArray name;

        bool sameProcess(const Status &other) const
        {
            return startTime == other.startTime && name == other.name;
        }
    };
    // Absent when unreadable (the process is gone).
    std::optional<Status> status(int32_t pid) const;
    // The parent from /proc/PID/stat; absent when unreadable.
    std::optional<int32_t> parentPID(int32_t pid) const;
    // /proc/PID/comm without its line end; empty when unreadable.
    QByteArray name(int32_t pid) const;
    // The target of /proc/PID/exe; empty when unreadable.
    QString executable(int32_t pid) const;
    // /proc/PID/cmdline split at its NUL bytes.
    QStringList commandLine(int32_t pid) const;
    // The Flatpak application id from /proc/PID/root/.flatpak-info; empty outside Flatpak.
    QString flatpakApplicationID(int32_t pid) const;
    // Whether the process belongs to the user running this program.
    bool isOwnedByCurrentUser(int32_t pid) const;

    // The nearest of the process itself and its ancestors for which `isApplication` holds;
    // -1 when there is none.
    int32_t responsiblePID(int32_t pid, const std::function<bool(int32_t)> &isApplication) const;

private:
    QString path(int32_t pid, const char *entry) const;

    QString m_root;
};

} // namespace corvella
