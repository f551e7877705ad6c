#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace corvella {

// One application's desktop entry (a ".desktop" file), reduced to what the workspace needs.
struct DesktopEntry {
    // The desktop-file id: the path below "applications/" with "/" turned into "-", without
    // the ".desktop" suffix ("org.gnome.Nautilus").
    QString id;
    QString filePath;
    QString type;
    // "Name" and its translations by locale key ("de", "pt_BR", "sr@latin").
    QString name;
    QHash<QString, QString> localizedNames;
    QString exec;
    QString tryExec;
    QString icon;
    QString startupWMClass;
    bool noDisplay = false;
    bool hidden = false;

    // The name for a locale name such as "de_DE" or "sr_RS@latin", falling back as the desktop
    // entry rules say: lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang, then "Name".
    QString nameForLocale(const QString &locale) const;

    // The program that Exec starts, as a file name without its folder ("firefox").
    QString execProgram() const;

    // Parses the "[Desktop Entry]" group of a file; absent when unreadable or without it.
    static std::optional<DesktopEntry> load(const QString &filePath, const QString &id);

    // Every entry below "<dir>/applications" for each data dir, the first dir winning for an
    // id. Hidden entries count as deleted and are left out.
    static std::vector<DesktopEntry> loadAll(const QStringList &dataDirs);
};

} // namespace corvella
