/*
 * Remembers the result of matching processes to desktop entries, since matching reads several
 * files while checking identity reads one. Each lookup reads the process's status first and trusts
 * a stored entry only if start time and name still agree. lineage() chains lookups through the
 * parents, and isApplication() judges a position in such a chain. The mutex guards the stored
 * index and the map together, because the map's entry pointers belong to that index.
 */
#include "platform/linux/ProcessApplicationCache.h"

#include <algorithm>
#include <set>

namespace corvella {

namespace {

// Deeper than any real process tree: a loop in a damaged table ends here.
constexpr size_t kMaxLineage = 256;

} // namespace

ProcessApplicationCache::ProcessApplicationCache(ProcessTable processes)
    : m_processes(std::move(processes))
{
}

std::optional<ProcessApplicationCache::Process>
ProcessApplicationCache::lookUp(int32_t pid,
                                const std::shared_ptr<const DesktopEntryIndex> &index) const
{
    const auto status = m_processes.status(pid);
    if (!status || !index)
        return std::nullopt;
    {
        std::lock_guard guard(m_lock);
        // Stored pointers lead into the old index, so they have to go before it is released.
        // Holding the new one keeps later pointers valid.
        if (m_index != index) {
            m_known.clear();
            m_index = index;
        }
        // The parent comes from the status just read, not from the cache: a process gets a new
        // parent when its old one exits.
        if (auto it = m_known.find(pid);
            it != m_known.end() && it->second.status.sameProcess(*status))
            return Process{pid, status->parent, it->second.entry};
    }
    // Matching reads several files of the process: outside the lock.
    const DesktopEntry *entry =
        m_processes.isOwnedByCurrentUser(pid) ? index->match(m_processes, pid) : nullptr;
    // Another thread may have brought a different index while the lock was free; storing this
    // entry then would leave a pointer into an index the cache does not hold. A null entry is
    // stored too, so processes without an application are not matched again.
    std::lock_guard guard(m_lock);
    if (m_index == index)
        m_known[pid] = Known{*status, entry};
    return Process{pid, status->parent, entry};
}

std::vector<ProcessApplicationCache::Process>
ProcessApplicationCache::lineage(int32_t pid,
                                 const std::shared_ptr<const DesktopEntryIndex> &index) const
{
    std::vector<Process> result;
    std::set<int32_t> seen;
    // Ends at parent 0, at a process that cannot be read, at a pid already seen or at the depth
    // limit. The result is empty if the first process is unreadable.
    for (int32_t current = pid; current > 0 && result.size() < kMaxLineage;) {
        if (!seen.insert(current).second)
            break;
        const auto process = lookUp(current, index);
        if (!process)
            break;
        result.push_back(*process);
        current = process->parent;
    }
    return result;
}

bool ProcessApplicationCache::isApplication(const std::vector<Process> &lineage, size_t i)
{
    if (i >= lineage.size() || !lineage[i].entry)
        return false;
    // Ancestors without an entry are passed over. For viewer, shell without entry, viewer,
    // position 0 is false since the next matched one has the same id, position 1 is false for want
    // of an entry, and position 2 is true.
    const auto above = std::find_if(lineage.begin() + std::ptrdiff_t(i) + 1, lineage.end(),
                                    [](const Process &p) { return p.entry != nullptr; });
    return above == lineage.end() || above->entry->id != lineage[i].entry->id;
}

// A process started after `pids` was listed may be dropped as well; that costs only another match.
void ProcessApplicationCache::forgetAllBut(const std::vector<int32_t> &pids) const
{
    const std::set<int32_t> alive(pids.begin(), pids.end());
    std::lock_guard guard(m_lock);
    std::erase_if(m_known, [&](const auto &known) { return !alive.contains(known.first); });
}

} // namespace corvella
