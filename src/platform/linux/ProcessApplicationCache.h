#pragma once

#include "platform/linux/DesktopEntryIndex.h"
#include "platform/linux/ProcessTable.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvella {

// Which desktop application each process runs, remembered by the process's identity (pid,
// start time and program name), so a process seen before costs one read of its stat while a
// pid reused by a later process, or a process that ran another program, is matched anew. All
// is forgotten when the desktop entries change (another index). Any thread.
class ProcessApplicationCache {
public:
    struct Process {
        int32_t pid = 0;
        int32_t parent = 0;
        // The entry of the application it runs, when it is this user's; null otherwise. Valid
        // while the index it was matched in lives.
        const DesktopEntry *entry = nullptr;
    };

    explicit ProcessApplicationCache(ProcessTable processes);

    // Absent when the process is gone.
    std::optional<Process> lookUp(int32_t pid,
                                  const std::shared_ptr<const DesktopEntryIndex> &index) const;
    // The process and its ancestors as far as they can be read, the process first.
    std::vector<Process> lineage(int32_t pid,
                                 const std::shared_ptr<const DesktopEntryIndex> &index) const;
    // Whether lineage[i] is an application's own process: it runs an application, and the
    // nearest ancestor that runs one runs another (a child of the same application is part of
    // it).
    static bool isApplication(const std::vector<Process> &lineage, size_t i);
    // Forgets every process that is not among `pids`.
    void forgetAllBut(const std::vector<int32_t> &pids) const;

private:
    struct Known {
        ProcessTable::Status status;
        const DesktopEntry *entry = nullptr;
    };

    const ProcessTable m_processes;
    mutable std::mutex m_lock;
    mutable std::shared_ptr<const DesktopEntryIndex> m_index;
    mutable std::map<int32_t, Known> m_known;
};

} // namespace corvella
