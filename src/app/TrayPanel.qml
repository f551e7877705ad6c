import QtQuick
import QtQuick.Controls
import Corvella.Ui

// The panel the tray item opens while recording. It goes away when it loses focus or on Escape
// (a click on a desktop's background need not take the focus from it).
Window {
    id: panel

    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: content.width
    height: content.implicitHeight
    color: palette.window
    title: qsTr("Recording")

    onActiveChanged: {
        if (!active)
            hide()
    }

    RecordingMenuBarView {
        id: content
        focus: true
        Keys.onEscapePressed: panel.hide()
    }
}
