/*
 * Reads desktop entry files into plain structs and answers questions about them. load parses one
 * file line by line, keeping known keys of the main group with their escapes resolved; loadAll
 * walks the data dirs, derives each file's id from its path and calls load for ids not met before.
 * The name and program queries work on the stored strings alone, without touching the disk, so
 * they reflect the file as it was when loaded.
 */
#include "platform/linux/DesktopEntry.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

namespace corvella {

namespace {

QString unescape(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        // Takes the second character of the pair too, so that in "\\\\n" the escaped backslash is
        // not read again as the start of a newline.
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        // Unknown escapes keep both characters, so "\\;" passes through unchanged for whoever
        // interprets the value later.
        default:
            out += QLatin1Char('\\');
            out += next;
            break;
        }
    }
    return out;
}

bool isTrue(const QString &value)
{
    // Any spelling of "true" in upper or lower case counts; everything else, "1" included, is
    // false.
    return value.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace

QString DesktopEntry::nameForLocale(const QString &locale) const
{
    QString lang = locale;
    QString modifier;
    // The parts come off from the right: modifier, encoding, country. "sr_RS.UTF-8@latin" leaves
    // "sr", "RS" and "latin"; cutting at the dot first would lose the modifier.
    if (const auto at = lang.indexOf(QLatin1Char('@')); at >= 0) {
        modifier = lang.mid(at + 1);
        lang.truncate(at);
    }
    if (const auto dot = lang.indexOf(QLatin1Char('.')); dot >= 0)
        lang.truncate(dot);
    QString country;
    if (const auto underscore = lang.indexOf(QLatin1Char('_')); underscore >= 0) {
        country = lang.mid(underscore + 1);
        lang.truncate(underscore);
    }
    // Most specific first. For the example above: sr_RS@latin, sr_RS, sr@latin, sr.
    QStringList keys;
    if (!country.isEmpty() && !modifier.isEmpty())
        keys << lang + QLatin1Char('_') + country + QLatin1Char('@') + modifier;
    if (!country.isEmpty())
        keys << lang + QLatin1Char('_') + country;
    if (!modifier.isEmpty())
        keys << lang + QLatin1Char('@') + modifier;
    keys << lang;
    for (const QString &key : keys) {
        auto it = localizedNames.constFind(key);
        // An empty translation is passed over like a missing one, so a less specific name can
        // still be used.
        if (it != localizedNames.constEnd() && !it->isEmpty())
            return *it;
    }
    return name;
}

QString DesktopEntry::execProgram() const
{
    // Splits with respect to double quotes, so a quoted path with spaces stays one word. "env
    // LANG=C /usr/bin/firefox %u" ends as "firefox".
    QStringList parts = QProcess::splitCommand(exec);
    // "env VAR=value program ...": the program is the first word that is neither.
    while (!parts.isEmpty() &&
           (parts.first() == QLatin1String("env") || parts.first().contains(QLatin1Char('='))))
        parts.removeFirst();
    // TryExec is used only when no program word is left in Exec; if it is empty as well, so is the
    // result.
    if (parts.isEmpty())
        return QFileInfo(tryExec).fileName();
    return QFileInfo(parts.first()).fileName();
}

std::optional<DesktopEntry> DesktopEntry::load(const QString &filePath, const QString &id)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    DesktopEntry entry;
    entry.id = id;
    entry.filePath = filePath;
    bool inGroup = false;
    bool sawGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Other groups, such as the "[Desktop Action …]" ones, have Name and Exec keys too,
            // which would overwrite the application's own if the group were not tracked.
            inGroup = line == QLatin1String("[Desktop Entry]");
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        // Splits at the first "=", so an Exec value may contain more of them. A line without a key
        // before it is skipped.
        const auto equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // Trimmed before the escapes are resolved: a leading space written as "\\s" is part of the
        // value and must survive.
        const QString value = unescape(line.mid(equals + 1).trimmed());
        // If a key is repeated, the last one wins. For "Name[pt_BR]", 11 characters long, the
        // locale is the 5 characters from position 5.
        if (key == QLatin1String("Type"))
            entry.type = value;
        else if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key.startsWith(QLatin1String("Name[")) && key.endsWith(QLatin1Char(']')))
            entry.localizedNames.insert(key.mid(5, key.size() - 6), value);
        else if (key == QLatin1String("Exec"))
            entry.exec = value;
        else if (key == QLatin1String("TryExec"))
            entry.tryExec = value;
        else if (key == QLatin1String("Icon"))
            entry.icon = value;
        else if (key == QLatin1String("StartupWMClass"))
            entry.startupWMClass = value;
        else if (key == QLatin1String("NoDisplay"))
            entry.noDisplay = isTrue(value);
        else if (key == QLatin1String("Hidden"))
            entry.hidden = isTrue(value);
    }
    // A file without the main group is rejected; one whose group is empty still loads, with every
    // field at its default.
    if (!sawGroup)
        return std::nullopt;
    return entry;
}

std::vector<DesktopEntry> DesktopEntry::loadAll(const QStringList &dataDirs)
{
    std::vector<DesktopEntry> entries;
    // Shared by all data dirs, which is what lets an earlier dir win.
    QSet<QString> seen;
    for (const QString &dataDir : dataDirs) {
        const QString base = dataDir + QLatin1String("/applications");
        QDirIterator it(base, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        QStringList files;
        while (it.hasNext())
            files << it.next();
        // The iterator promises no order. Sorting makes the result repeatable and settles two
        // files with one id: "kde-dolphin.desktop" sorts before "kde/dolphin.desktop" and is
        // taken.
        files.sort();
        for (const QString &path : files) {
            // The path below the base without its slash: "kde/dolphin.desktop" becomes
            // "kde/dolphin" and then the id "kde-dolphin".
            QString relative = path.mid(base.size() + 1);
            relative.chop(int(strlen(".desktop")));
            const QString id = relative.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue;
            // An id seen in an earlier dir shadows later ones, hidden or not.
            seen.insert(id);
            // The id is already marked as seen, so a file that fails to load also shadows those in
            // later dirs.
            auto entry = load(path, id);
            if (!entry || entry->hidden)
                continue;
            // An entry that names no type is accepted as an application; links and directories are
            // dropped.
            if (!entry->type.isEmpty() && entry->type != QLatin1String("Application"))
                continue;
            entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

} // namespace corvella
