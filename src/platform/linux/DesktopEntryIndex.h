#pragma once

#include "platform/linux/DesktopEntry.h"
#include "platform/linux/ProcessTable.h"

#include <QHash>

#include <vector>

namespace corvella {

// The desktop entries of the session with the tables that find the entry a process runs: by
// Flatpak id, executable or command line, StartupWMClass and id. Immutable once made, so any
// thread may use it; entries' addresses stay valid as long as the index lives.
class DesktopEntryIndex {
public:
    explicit DesktopEntryIndex(std::vector<DesktopEntry> entries);
    DesktopEntryIndex(const DesktopEntryIndex &) = delete;
    DesktopEntryIndex &operator=(const DesktopEntryIndex &) = delete;

    const std::vector<DesktopEntry> &entries() const { return m_entries; }
    // The entry whose program the process runs; null when none matches.
    const DesktopEntry *match(const ProcessTable &processes, int32_t pid) const;

private:
    const DesktopEntry *find(const QStringList &candidates) const;

    const std::vector<DesktopEntry> m_entries;
    QHash<QString, const DesktopEntry *> m_byId;
    QHash<QString, const DesktopEntry *> m_byProgram;
    QHash<QString, const DesktopEntry *> m_byWMClass;
    QHash<QString, const DesktopEntry *> m_byIdName;
};

} // namespace corvella
