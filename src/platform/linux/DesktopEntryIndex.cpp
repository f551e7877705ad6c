/*
 * Finds which desktop entry a process belongs to by comparing names. The constructor reduces each
 * entry to lower-case keys in four hash tables whose values point into the stored entries. For a
 * process, a Flatpak id settles the answer alone; otherwise names taken from its executable,
 * command line and process name are looked up in the program, window class and id tables, in that
 * order. Both sides drop launchers such as interpreters in the same spirit, so that a script
 * matches by its own name and not by its interpreter's.
 */
#include "platform/linux/DesktopEntryIndex.h"

#include <QFileInfo>
#include <QProcess>

namespace corvella {

namespace {

// Programs that run the real application named after them on their command line.
bool isLauncher(const QString &program)
{
    // Compared with bare lower-case file names, so callers strip the folder and lower the case
    // first. The prefix test below also takes versioned interpreters such as python3.11.
    static const QStringList kLaunchers{"env",     "sh",   "bash", "dash", "flatpak", "python",
                                        "python3", "perl", "node", "gjs",  "java",    "mono"};
    return kLaunchers.contains(program) || program.startsWith(QLatin1String("python3."));
}

// The names under which an entry's program shows up as a process, lower case.
QStringList programNames(const DesktopEntry &entry)
{
    QStringList names;
    QStringList parts = QProcess::splitCommand(entry.exec);
    // Leading environment assignments are not the program: "LANG=C viewer %f" is left with
    // "viewer" first.
    while (!parts.isEmpty() && parts.first().contains(QLatin1Char('=')))
        parts.removeFirst();
    if (!parts.isEmpty()) {
        const QString first = QFileInfo(parts.first()).fileName().toLower();
        if (!isLauncher(first)) {
            names << first;
        } else {
            // Looks for the first argument that can be the real program. "env LANG=C python3
            // /opt/app/main.py" skips the assignment, passes python3 as another launcher and ends
            // with "main.py"; "flatpak run --branch=stable org.example.Viewer" ends with
            // "org.example.viewer".
            for (int i = 1; i < parts.size(); ++i) {
                const QString &part = parts[i];
                if (part.startsWith(QLatin1Char('-')) || part.contains(QLatin1Char('=')) ||
                    part == QLatin1String("run") || part.startsWith(QLatin1Char('%')))
                    continue;
                const QString name = QFileInfo(part).fileName().toLower();
                if (!isLauncher(name)) {
                    names << name;
                    break;
                }
            }
        }
    }
    // Added beside the Exec name, not instead of it, so an entry started through a wrapper can
    // still be found by the program it tests for.
    if (!entry.tryExec.isEmpty())
        names << QFileInfo(entry.tryExec).fileName().toLower();
    return names;
}

// The names to try for a process, lower case and without duplicates, the most telling first;
// find() tries them in this order.
QStringList processCandidates(const ProcessTable &processes, int32_t pid)
{
    QStringList candidates;
    auto add = [&](const QString &name) {
        const QString lower = name.toLower();
        if (!lower.isEmpty() && !candidates.contains(lower))
            candidates << lower;
    };
    const QString exe = QFileInfo(processes.executable(pid)).fileName();
    const QStringList command = processes.commandLine(pid);
    const QString program = command.isEmpty() ? QString() : QFileInfo(command[0]).fileName();
    // For a launcher neither its own file name nor argv[0] is offered, only the first argument
    // that is not an option: "python3 -u /opt/app/main.py" gives "main.py".
    if (isLauncher(exe.toLower()) || isLauncher(program.toLower())) {
        for (int i = 1; i < command.size(); ++i) {
            if (!command[i].startsWith(QLatin1Char('-'))) {
                add(QFileInfo(command[i]).fileName());
                break;
            }
        }
    } else {
        add(exe);
        add(program);
    }
    // Comes last because Linux cuts this name to 15 bytes; a longer program name has to match
    // through the executable or the command line.
    add(QString::fromUtf8(processes.name(pid)));
    return candidates;
}

} // namespace

DesktopEntryIndex::DesktopEntryIndex(std::vector<DesktopEntry> entries)
    : m_entries(std::move(entries))
{
    // The tables keep addresses of elements of m_entries, which is const and so never reallocates.
    // In the three name tables the first entry to claim a key keeps it, so the order of the
    // entries decides between rivals.
    for (const auto &entry : m_entries) {
        m_byId.insert(entry.id, &entry);
        for (const QString &program : programNames(entry)) {
            if (!m_byProgram.contains(program))
                m_byProgram.insert(program, &entry);
        }
        const QString wmClass = entry.startupWMClass.toLower();
        if (!wmClass.isEmpty() && !m_byWMClass.contains(wmClass))
            m_byWMClass.insert(wmClass, &entry);
        const QString idName = entry.id.toLower();
        // An id "org.example.Viewer" is filed as "org.example.viewer" and as "viewer". Without a
        // dot both keys are equal and the second is skipped.
        const QString tail = idName.section(QLatin1Char('.'), -1);
        for (const QString &key : {idName, tail}) {
            if (!key.isEmpty() && !m_byIdName.contains(key))
                m_byIdName.insert(key, &entry);
        }
    }
}

const DesktopEntry *DesktopEntryIndex::find(const QStringList &candidates) const
{
    // One table is tried with all candidates before the next is opened, so the kind of key
    // outweighs the order of candidates: the last candidate found as a program beats the first one
    // found as a window class.
    for (const auto *table : {&m_byProgram, &m_byWMClass, &m_byIdName}) {
        for (const QString &candidate : candidates) {
            if (auto it = table->constFind(candidate); it != table->constEnd())
                return *it;
        }
    }
    return nullptr;
}

const DesktopEntry *DesktopEntryIndex::match(const ProcessTable &processes, int32_t pid) const
{
    const QString flatpak = processes.flatpakApplicationID(pid);
    // An id that no entry has gives null without falling back to names, since a sandboxed process
    // states exactly which application it is.
    if (!flatpak.isEmpty())
        return m_byId.value(flatpak, nullptr);
    return find(processCandidates(processes, pid));
}

} // namespace corvella
