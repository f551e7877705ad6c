/*
 * Joins the process table, the desktop entries and the desktop services into one view of the
 * running applications. Queries first get the current entry index from catalogue(), which rebuilds
 * it when an applications folder has changed, and then match processes against it through the
 * process cache. A listing goes over all pids, while questions about one pid climb only its
 * ancestors; both apply the same rule, that a process counts as an application unless its nearest
 * matched ancestor has the same entry id. Icons, opening and revealing build on those results or
 * go straight to Qt.
 */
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

LinuxWorkspace::LinuxWorkspace() : LinuxWorkspace(Paths{}) {}

// The cache is made from m_processes, so that member has to be declared, and thereby initialised,
// before m_known.
LinuxWorkspace::LinuxWorkspace(const Paths &paths)
    : m_processes(paths.procRoot), m_known(m_processes),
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
    // The session's directories, but with this object's data dirs, so that injected paths apply
    // here too.
    XdgDirs dirs = XdgDirs::current();
    dirs.dataDirs = m_dataDirs;
    return defaultFileManagerName(dirs, m_locale.isEmpty() ? QLocale().name() : m_locale);
}

// The index for the present state of the applications folders. As long as the stamp is unchanged
// every call returns the same object, which matters because ProcessApplicationCache compares
// indexes by address and drops its contents for a new one.
std::shared_ptr<const DesktopEntryIndex> LinuxWorkspace::catalogue() const
{
    // One modification time per data dir, or -1 where there is no applications folder, so that a
    // folder appearing later also changes the stamp. It is taken before the entries are loaded: a
    // change during loading differs from the stored stamp and causes another load next time.
    QStringList stamp;
    for (const QString &dir : m_dataDirs) {
        const QFileInfo info(dir + QLatin1String("/applications"));
        stamp << QString::number(info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1);
    }
    // Held during the load as well, so that threads arriving together wait for one index instead
    // of each building their own.
    std::lock_guard guard(m_cacheLock);
    // The null check covers an empty list of data dirs, whose empty stamp equals the initial one.
    if (stamp != m_cacheStamp || !m_catalogue) {
        m_catalogue = std::make_shared<const DesktopEntryIndex>(DesktopEntry::loadAll(m_dataDirs));
        m_cacheStamp = stamp;
    }
    return m_catalogue;
}

LinuxWorkspace::Application LinuxWorkspace::describe(int32_t pid, const DesktopEntry &entry) const
{
    const QString name = entry.nameForLocale(m_locale.isEmpty() ? QLocale().name() : m_locale);
    return Application{
        RunningApplication{pid, entry.id,
                           name.isEmpty() ? std::nullopt : std::optional<QString>(name),
                           !entry.noDisplay},
        entry.icon};
}

std::vector<LinuxWorkspace::Application> LinuxWorkspace::applications() const
{
    // Kept until the end, because the matched entries point into this index.
    const auto index = catalogue();
    const std::vector<int32_t> pids = m_processes.pids();
    // Every listing also prunes the cache, which otherwise would keep processes that have ended.
    m_known.forgetAllBut(pids);
    std::map<int32_t, const DesktopEntry *> matched;
    for (int32_t pid : pids) {
        const auto process = m_known.lookUp(pid, index);
        if (process && process->entry)
            matched[pid] = process->entry;
    }

    std::vector<Application> result;
    for (const auto &[pid, entry] : matched) {
        // A process started by another process of the same application is part of it.
        const int32_t ancestor = [&, pid = pid] {
            // The climb starts at the parent: the process itself is in `matched` and would be
            // found at once.
            const auto parent = m_processes.parentPID(pid);
            if (!parent)
                return -1;
            return m_processes.responsiblePID(*parent,
                                              [&](int32_t p) { return matched.contains(p); });
        }();
        // With viewer 100, its child viewer 120 and an editor 130 below 120, the result holds 100
        // and 130. A further viewer below 130 is listed too, as its nearest matched ancestor is
        // the editor. at() cannot throw, since a positive ancestor was found by being in
        // `matched`.
        if (ancestor > 0 && matched.at(ancestor)->id == entry->id)
            continue;
        result.push_back(describe(pid, *entry));
    }
    return result;
}

// Applies the rule of applications() to one pid. Position 0 passes only if the lineage is not
// empty and has an entry there, which is what allows front() and the dereference below.
std::optional<LinuxWorkspace::Application> LinuxWorkspace::applicationOf(int32_t pid) const
{
    const auto index = catalogue();
    const auto lineage = m_known.lineage(pid, index);
    if (!ProcessApplicationCache::isApplication(lineage, 0))
        return std::nullopt;
    return describe(pid, *lineage.front().entry);
}

std::optional<RunningApplication> LinuxWorkspace::runningApplication(int32_t pid) const
{
    if (auto app = applicationOf(pid))
        return app->info;
    return std::nullopt;
}

std::vector<RunningApplication> LinuxWorkspace::runningApplications() const
{
    std::vector<RunningApplication> result;
    for (auto &app : applications())
        result.push_back(std::move(app.info));
    return result;
}

// Tries an absolute path, then the theme folders, then the pixmaps folders; a null image when none
// has the icon.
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
    // A theme with any usable file ends the search, so a small icon of the current theme wins over
    // a larger one in hicolor.
    for (const QString &theme : themes) {
        QString best;
        // Files that cannot be read report width -1, which is not greater than this, and so are
        // never picked.
        int bestSize = -1;
        for (const QString &dir : m_dataDirs) {
            QDirIterator it(dir + QLatin1String("/icons/") + theme, names, QDir::Files,
                            QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
            while (it.hasNext()) {
                const QString path = it.next();
                // The large figure ranks an SVG above bitmaps of ordinary width and spares reading
                // it here. Among bitmaps of 48 and 128 pixels the 128 wins; on a tie the first
                // found stays, so the more important data dir prevails.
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
    // Here the first existing file wins without comparing sizes: by data dir, then SVG, PNG, XPM.
    for (const QString &dir : m_dataDirs) {
        for (const QString &name : names) {
            const QString path = dir + QLatin1String("/pixmaps/") + name;
            if (QFileInfo::exists(path))
                return IconFile::image(path);
        }
    }
    return {};
}

// Gives an icon only for an application's own process; a child process gets a null image, and
// responsiblePID() leads from it to the right pid.
QImage LinuxWorkspace::applicationIcon(int32_t pid) const
{
    const auto app = applicationOf(pid);
    return app ? loadIcon(app->icon) : QImage();
}

bool LinuxWorkspace::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

// True means that the request was made, not that anything was shown: the answer arrives later in
// the callback, which opens the first file's folder if the call failed.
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
        // Raising changes the stacking and activating asks for the focus; neither implies the
        // other.
        window->raise();
        window->requestActivate();
    }
}

int32_t LinuxWorkspace::responsiblePID(int32_t pid) const
{
    // Only the process's own line of ancestors is read, each known process with one read.
    const auto lineage = m_known.lineage(pid, catalogue());
    // Climbs from the process upwards. If 120 and its parent 100 both run the viewer, position 0
    // fails because its ancestor has the same id, and position 1 returns 100. Without any
    // application in the line the result is -1.
    for (size_t i = 0; i < lineage.size(); ++i) {
        if (ProcessApplicationCache::isApplication(lineage, i))
            return lineage[i].pid;
    }
    return -1;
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
