/*
 * Finds the display name of the application that opens folders by reading the desktop's
 * association files. XdgDirs supplies the search folders and desktop names; from these comes an
 * ordered list of mimeapps.list files, each yielding desktop ids. Each id is looked up among the
 * installed entries, and the first usable one ends the search. All files are searched for defaults
 * before any is searched for added associations. Nothing is cached, so each call reads the files
 * again.
 */
#include "platform/linux/DefaultFileManager.h"

#include "platform/linux/DesktopEntry.h"

#include <QFile>
#include <QStandardPaths>
#include <QTextStream>

namespace corvella {

namespace {

const QString kFolderType = QStringLiteral("inode/directory");

// The desktop ids a group of one mimeapps.list gives for folders, in its order.
QStringList associations(const QString &filePath, const QString &group)
{
    // A missing file counts as one without associations, so the search simply goes on to the next.
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream in(&file);
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // The whole header must match, brackets included; any other header ends the group.
            inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inGroup || equals < 0 || line.left(equals).trimmed() != kFolderType)
            continue;
        // The value is a list that may end with a semicolon: "a.desktop;b.desktop;" gives two ids,
        // since empty parts are skipped.
        QStringList ids = line.mid(equals + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &id : ids)
            id = id.trimmed();
        // The first line for folders decides; a repeated key further down in the file is not read.
        return ids;
    }
    return {};
}

// Every mimeapps.list, most important first: per dir the desktop-specific ones, then the plain.
QStringList mimeAppsFiles(const XdgDirs &dirs)
{
    // The config dirs all come before the data dirs, where the lists lie under "applications".
    QStringList folders = dirs.configDirs;
    for (const QString &dir : dirs.dataDirs)
        folders << dir + QStringLiteral("/applications");
    QStringList files;
    for (const QString &folder : std::as_const(folders)) {
        // With the desktops "ubuntu" and "gnome", each folder gives ubuntu-mimeapps.list,
        // gnome-mimeapps.list and mimeapps.list, in that order.
        for (const QString &desktop : dirs.desktops)
            files << folder + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list");
        files << folder + QStringLiteral("/mimeapps.list");
    }
    return files;
}

// The installed, not hidden entry of a desktop-file id ("org.gnome.Nautilus.desktop"); an id
// with a dash may also live one folder down ("kde-dolphin.desktop" in "kde/").
std::optional<DesktopEntry> installedEntry(const XdgDirs &dirs, const QString &desktopId)
{
    if (!desktopId.endsWith(QLatin1String(".desktop")))
        return std::nullopt;
    // 8 is the length of ".desktop", which the check above guarantees is there.
    const QString id = desktopId.chopped(8);
    QStringList relativePaths{desktopId};
    // Only the first dash is tried as a folder: "a-b-c.desktop" is also looked for as
    // "a/b-c.desktop". A dash in first place would leave the folder name empty, so it is excluded.
    const qsizetype dash = desktopId.indexOf(QLatin1Char('-'));
    if (dash > 0)
        relativePaths << desktopId.left(dash) + QLatin1Char('/') + desktopId.mid(dash + 1);
    for (const QString &dir : dirs.dataDirs) {
        for (const QString &relative : std::as_const(relativePaths)) {
            const QString path = dir + QStringLiteral("/applications/") + relative;
            if (!QFile::exists(path))
                continue;
            // An entry that cannot be read ends the lookup just like a hidden one; the caller then
            // goes on to its next id.
            auto entry = DesktopEntry::load(path, id);
            if (entry && !entry->hidden)
                return entry;
            return std::nullopt; // the first found hides those below it
        }
    }
    return std::nullopt;
}

std::optional<DesktopEntry> firstInstalled(const XdgDirs &dirs, const QString &group)
{
    // The file's rank counts before the position within it: the last id of one file is tried
    // before the first of the next.
    for (const QString &file : mimeAppsFiles(dirs)) {
        for (const QString &id : associations(file, group)) {
            if (auto entry = installedEntry(dirs, id))
                return entry;
        }
    }
    return std::nullopt;
}

// The fallback stands in for an unset variable and for an empty one alike.
QStringList environmentList(const char *name, const QString &fallback)
{
    QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        value = fallback;
    return value.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

} // namespace

XdgDirs XdgDirs::current()
{
    XdgDirs dirs;
    // Qt lists the user's own location first, and the lookups above depend on that order.
    dirs.configDirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    dirs.dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    // Lower-cased because the names of the desktop-specific lists are: "GNOME" leads to
    // gnome-mimeapps.list.
    for (const QString &desktop : environmentList("XDG_CURRENT_DESKTOP", QString()))
        dirs.desktops << desktop.toLower();
    return dirs;
}

std::optional<QString> defaultFileManagerName(const XdgDirs &dirs, const QString &locale)
{
    auto entry = firstInstalled(dirs, QStringLiteral("Default Applications"));
    if (!entry)
        entry = firstInstalled(dirs, QStringLiteral("Added Associations"));
    if (!entry)
        return std::nullopt;
    const QString name = entry->nameForLocale(locale).trimmed();
    // An entry with a blank name counts as no answer; the search does not resume with the next
    // application.
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

} // namespace corvella
