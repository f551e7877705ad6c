#include "platform/linux/LinuxWorkspace.h"

#include "platform/linux/DefaultFileManager.h"

#include "platform/linux/FileManagerReveal.h"
#include "platform/linux/IconFile.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QImageReader>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QWindow>

#include <set>

namespace corvella {

namespace {

// Programs that run the real application named after them on their command line.
bool isLauncher(const QString &program)
{
    static const QStringList kLaunchers{"env",     "sh",   "bash", "dash", "flatpak", "python",
                                        "python3", "perl", "node", "gjs",  "java",    "mono"};
    return kLaunchers.contains(program) || program.startsWith(QLatin1String("python3."));
}

// The names under which an entry's program shows up as a process, lower case.
QStringList programNames(const DesktopEntry &entry)
{
    QStringList names;
    QStringList parts = QProcess::splitCommand(entry.exec);
    while (!parts.isEmpty() && parts.first().contains(QLatin1Char('=')))
        parts.removeFirst();
    if (!parts.isEmpty()) {
        const QString first = QFileInfo(parts.first()).fileName().toLower();
        if (!isLauncher(first)) {
            names << first;
        } else {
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
    if (!entry.tryExec.isEmpty())
        names << QFileInfo(entry.tryExec).fileName().toLower();
    return names;
}

struct EntryIndex {
    QHash<QString, const DesktopEntry *> byId;
    QHash<QString, const DesktopEntry *> byProgram;
    QHash<QString, const DesktopEntry *> byWMClass;
    QHash<QString, const DesktopEntry *> byIdName;

    explicit EntryIndex(const std::vector<DesktopEntry> &entries)
    {
        for (const auto &entry : entries) {
            byId.insert(entry.id, &entry);
            for (const QString &program : programNames(entry)) {
                if (!byProgram.contains(program))
                    byProgram.insert(program, &entry);
            }
            const QString wmClass = entry.startupWMClass.toLower();
            if (!wmClass.isEmpty() && !byWMClass.contains(wmClass))
                byWMClass.insert(wmClass, &entry);
            const QString idName = entry.id.toLower();
            const QString tail = idName.section(QLatin1Char('.'), -1);
            for (const QString &key : {idName, tail}) {
                if (!key.isEmpty() && !byIdName.contains(key))
                    byIdName.insert(key, &entry);
            }
        }
    }

    const DesktopEntry *find(const QStringList &candidates) const
    {
        for (const auto *table : {&byProgram, &byWMClass, &byIdName}) {
            for (const QString &candidate : candidates) {
                if (auto it = table->constFind(candidate); it != table->constEnd())
                    return *it;
            }
        }
        return nullptr;
    }
};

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
    add(QString::fromUtf8(processes.name(pid)));
    return candidates;
}

const DesktopEntry *matchProcess(const ProcessTable &processes, int32_t pid,
                                 const EntryIndex &index)
{
    const QString flatpak = processes.flatpakApplicationID(pid);
    if (!flatpak.isEmpty())
        return index.byId.value(flatpak, nullptr);
    return index.find(processCandidates(processes, pid));
}

} // namespace

LinuxWorkspace::LinuxWorkspace() : LinuxWorkspace(Paths{}) {}

LinuxWorkspace::LinuxWorkspace(Paths paths)
    : m_processes(paths.procRoot),
      m_dataDirs(paths.dataDirs.isEmpty()
                     ? QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)
                     : paths.dataDirs),
      m_locale(paths.locale),
      m_currentPid(paths.currentPid > 0 ? paths.currentPid
                                        : int32_t(QCoreApplication::applicationPid()))
{
}

std::optional<QString> LinuxWorkspace::fileManagerName() const
{
    XdgDirs dirs = XdgDirs::current();
    dirs.dataDirs = m_dataDirs;
    return defaultFileManagerName(dirs, m_locale.isEmpty() ? QLocale().name() : m_locale);
}

std::vector<DesktopEntry> LinuxWorkspace::entries() const
{
    QStringList stamp;
    for (const QString &dir : m_dataDirs) {
        const QFileInfo info(dir + QLatin1String("/applications"));
        stamp << QString::number(info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1);
    }
    std::lock_guard guard(m_cacheLock);
    if (stamp != m_cacheStamp || m_cacheStamp.isEmpty()) {
        m_cachedEntries = DesktopEntry::loadAll(m_dataDirs);
        m_cacheStamp = stamp;
    }
    return m_cachedEntries;
}

std::vector<LinuxWorkspace::Application> LinuxWorkspace::applications() const
{
    const std::vector<DesktopEntry> all = entries();
    const EntryIndex index(all);
    const QString locale = m_locale.isEmpty() ? QLocale().name() : m_locale;

    std::map<int32_t, const DesktopEntry *> matched;
    for (int32_t pid : m_processes.pids()) {
        if (!m_processes.isOwnedByCurrentUser(pid))
            continue;
        if (const DesktopEntry *entry = matchProcess(m_processes, pid, index))
            matched[pid] = entry;
    }

    std::vector<Application> result;
    for (const auto &[pid, entry] : matched) {
        // A process started by another process of the same application is part of it.
        const int32_t ancestor = [&, pid = pid] {
            const auto parent = m_processes.parentPID(pid);
            if (!parent)
                return -1;
            return m_processes.responsiblePID(*parent,
                                              [&](int32_t p) { return matched.contains(p); });
        }();
        if (ancestor > 0 && matched.at(ancestor)->id == entry->id)
            continue;
        const QString name = entry->nameForLocale(locale);
        result.push_back(Application{
            RunningApplication{pid, entry->id,
                               name.isEmpty() ? std::nullopt : std::optional<QString>(name),
                               !entry->noDisplay},
            entry->icon});
    }
    return result;
}

std::vector<RunningApplication> LinuxWorkspace::runningApplications() const
{
    std::vector<RunningApplication> result;
    for (auto &app : applications())
        result.push_back(std::move(app.info));
    return result;
}

QImage LinuxWorkspace::loadIcon(const QString &icon) const
{
    if (icon.isEmpty())
        return {};
    // Every file is read through IconFile: the entry's author chose the name.
    if (QFileInfo(icon).isAbsolute())
        return IconFile::image(icon);

    // Without a GUI thread to ask QIcon from, the theme folders are searched directly: the
    // current theme first, then the fallback theme every icon is installed into.
    QStringList themes;
    if (!QIcon::themeName().isEmpty())
        themes << QIcon::themeName();
    themes << QStringLiteral("hicolor");
    const QStringList names{icon + QLatin1String(".svg"), icon + QLatin1String(".png"),
                            icon + QLatin1String(".xpm")};
    for (const QString &theme : themes) {
        QString best;
        int bestSize = -1;
        for (const QString &dir : m_dataDirs) {
            QDirIterator it(dir + QLatin1String("/icons/") + theme, names, QDir::Files,
                            QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
            while (it.hasNext()) {
                const QString path = it.next();
                const int size =
                    path.endsWith(QLatin1String(".svg")) ? 100000 : IconFile::size(path).width();
                if (size > bestSize) {
                    best = path;
                    bestSize = size;
                }
            }
        }
        if (!best.isEmpty())
            return IconFile::image(best);
    }
    for (const QString &dir : m_dataDirs) {
        for (const QString &name : names) {
            const QString path = dir + QLatin1String("/pixmaps/") + name;
            if (QFileInfo::exists(path))
                return IconFile::image(path);
        }
    }
    return {};
}

QImage LinuxWorkspace::applicationIcon(int32_t pid) const
{
    for (const auto &app : applications()) {
        if (app.info.pid == pid)
            return loadIcon(app.icon);
    }
    return {};
}

bool LinuxWorkspace::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

bool LinuxWorkspace::revealFiles(const QList<QUrl> &files)
{
    if (files.isEmpty())
        return false;
    // Without a file manager on the bus the folder opens instead.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(files.first().toLocalFile()).absolutePath());
    FileManagerReveal().showItems(files, [folder](bool shown) {
        if (!shown)
            QDesktopServices::openUrl(folder);
    });
    return true;
}

void LinuxWorkspace::activateThisApplication()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible())
            continue;
        window->raise();
        window->requestActivate();
    }
}

int32_t LinuxWorkspace::responsiblePID(int32_t pid) const
{
    std::set<int32_t> applicationPids;
    for (const auto &app : applications())
        applicationPids.insert(app.info.pid);
    return m_processes.responsiblePID(pid, [&](int32_t p) { return applicationPids.contains(p); });
}

QByteArray LinuxWorkspace::processName(int32_t pid) const
{
    return m_processes.name(pid);
}

int32_t LinuxWorkspace::currentProcessID() const
{
    return m_currentPid;
}

} // namespace corvella
