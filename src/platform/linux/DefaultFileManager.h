#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvella {

// Where the desktop keeps its choice of default applications and their desktop entries.
struct XdgDirs {
    // The user's config dir, then the system's, most important first.
    QStringList configDirs;
    // The user's data dir, then the system's, most important first.
    QStringList dataDirs;
    // XDG_CURRENT_DESKTOP, lower-case ("gnome", "kde"), most important first.
    QStringList desktops;

    // The dirs of this session (XDG_CONFIG_HOME, XDG_CONFIG_DIRS, XDG_DATA_HOME, ...).
    static XdgDirs current();
};

// The name, for a locale such as "de_DE", of the default application for folders
// ("inode/directory"), found as the freedesktop default-applications rules say: the first
// installed entry of "Default Applications" over the desktop-specific and the plain
// mimeapps.list files in order of importance, else the first installed added association.
// Absent when none is installed.
std::optional<QString> defaultFileManagerName(const XdgDirs &dirs, const QString &locale);

} // namespace corvella
