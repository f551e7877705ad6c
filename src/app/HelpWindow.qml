import QtQuick
import QtQuick.Controls
import Corvella.Ui
import Corvella.App

// The help window: one at most, always the size of its guide.
ApplicationWindow {
    id: window

    title: qsTr("Corvella Record Help")
    width: help.width
    height: help.height
    minimumWidth: help.width
    maximumWidth: help.width
    minimumHeight: help.height
    maximumHeight: help.height

    HelpView { id: help }

    // Closed from the keyboard as a dialog is: not every desktop has a window manager whose
    // close key would do it.
    Shortcut {
        sequences: [StandardKey.Close, "Escape"]
        onActivated: window.close()
    }

    onClosing: close => Shell.windowClosed(window)
}
