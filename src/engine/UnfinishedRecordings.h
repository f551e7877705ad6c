#pragma once

#include <QStringList>
#include <QUrl>

namespace corvella {

// Finishes, in place, the recordings in `folder` that ended before their file was completed
// (the program was killed or crashed): a WAV or AIFF whose header is behind the audio on disk
// gets a header that covers it, and a fragmented M4A is rewritten as a plain one. Only files
// that are ours are touched: a regular file of its own (no symbolic link, no second name) whose
// name is one the recorder gives, that no process is writing (the writer holds a lock on it),
// and whose contents show the unfinished state the recorder leaves. FLAC and Ogg Opus need no
// repair: their streams stay valid up to the last frame or page written.
//
// Returns the names of the files repaired, in name order. Reads and writes the file system:
// run it off the main thread. Any thread.
QStringList repairUnfinishedRecordings(const QUrl &folder);

} // namespace corvella
