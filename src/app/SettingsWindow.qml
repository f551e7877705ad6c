import QtQuick
import QtQuick.Controls
import Corvella.Ui
import Corvella.App

// The settings window, sized by its tabs.
ApplicationWindow {
    id: window

    title: qsTr("Settings")
    width: settings.implicitWidth
    height: settings.implicitHeight
    minimumWidth: settings.implicitWidth
    maximumWidth: settings.implicitWidth
    minimumHeight: settings.implicitHeight

    SettingsView { id: settings; anchors.fill: parent }

    function showAbout() {
        settings.currentIndex = 1
    }

    // Closed from the keyboard as a dialog is: not every desktop has a window manager whose
    // close key would do it.
    Shortcut {
        sequences: [StandardKey.Close, "Escape"]
        onActivated: window.close()
    }

    onClosing: close => Shell.windowClosed(window)
}
