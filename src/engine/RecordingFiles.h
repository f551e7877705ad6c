#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

namespace corvella {

// The folder used while the user has chosen none: the XDG music folder (else ~/Music) +
// "CorvellaRecord". It is not created here.
QUrl defaultRecordingsFolder();

// "Recording yyyy-MM-dd at HH.mm.ss.<ext>" in `folder`, with " (2)", " (3)", … while the name
// is taken. Reads the file system: run it off the main thread. Any thread.
QUrl uniqueRecordingURL(const QDateTime &startDate, const QUrl &folder, const QString &extension);

// How a folder is shown to the user: "~" for the home folder, otherwise its path below home (or
// from the root) with " ▸ " between the components.
QString displayPath(const QUrl &folder);

} // namespace corvella
