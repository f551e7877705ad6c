#pragma once

#include <QStringList>

class QCoreApplication;

namespace corvella {

// What a launch asks of the recorder besides showing it.
enum class RecordingVerb { none, start, stop, toggle };

// Reads the command line; `--help` and `--version` print and end the process here.
RecordingVerb parseCommandLine(const QCoreApplication &application);
// The same, from an argument list a later launch handed over; unknown arguments are ignored.
RecordingVerb recordingVerb(const QStringList &arguments);

} // namespace corvella
