import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Nothing to show: loading it brings in the Qt modules the windows import, on the engine's
// loader thread, while the program's start goes on.
QtObject {}
