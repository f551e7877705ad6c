/*
 * Picks the default folder for recordings, finds a file name not yet taken and formats folder
 * paths for display. The functions share no state and create nothing on disk.
 */
#include "engine/RecordingFiles.h"

#include "support/ForeignText.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

namespace corvella {

QUrl defaultRecordingsFolder()
{
    // value(0) gives an empty string when no music location is listed, which leads to the fallback
    // below.
    QString music = QStandardPaths::standardLocations(QStandardPaths::MusicLocation).value(0);
    if (music.isEmpty())
        music = QDir(QDir::homePath()).filePath(QStringLiteral("Music"));
    return QUrl::fromLocalFile(QDir(music).filePath(QStringLiteral("CorvellaRecord")));
}

QUrl uniqueRecordingURL(const QDateTime &startDate, const QUrl &folder, const QString &extension)
{
    // The C locale keeps the digits and separators independent of the user's locale.
    const QString stamp =
        QLocale::c().toString(startDate.toLocalTime(), QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
    const QString baseName = QStringLiteral("Recording ") + stamp;
    const QDir dir(folder.toLocalFile());
    auto candidate = [&](const QString &name) { return dir.filePath(name + '.' + extension); };

    QString path = candidate(baseName);
    // Counting starts at 2 because the bare name is the first: if it and " (2)" both exist, the
    // loop ends at " (3)".
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = candidate(QStringLiteral("%1 (%2)").arg(baseName).arg(n));
    return QUrl::fromLocalFile(path);
}

QString displayPath(const QUrl &folder)
{
    const QString home = QDir::cleanPath(QDir::homePath());
    const QString path = QDir::cleanPath(folder.toLocalFile());
    if (path == home)
        return QStringLiteral("~");
    QString rest = path;
    // The slash keeps /home/user2 from matching the home /home/user. /home/user/Music/Takes leaves
    // /Music/Takes, which becomes "Music ▸ Takes".
    if (path.startsWith(home + '/'))
        rest = path.mid(home.size());
    const QStringList pieces = rest.split('/', Qt::SkipEmptyParts);
    // Any program may have named the folders; the views elide the middle of a long path.
    const qsizetype whole = ForeignText::kMaximumPathLength;
    // The root folder, or a URL that is not a local file, leaves no pieces, so the URL's own path
    // is shown.
    if (pieces.isEmpty())
        return ForeignText::plain(folder.path(), whole);
    return ForeignText::plain(pieces.join(QStringLiteral(" ▸ ")), whole);
}

} // namespace corvella
