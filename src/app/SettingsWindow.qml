import QtQuick
import QtQuick.Controls
import Corvella.Ui
import Corvella.App

// The settings window, sized by its tabs.
ApplicationWindow {
    id: window

    title: qsTr("Settings")
    width: settings.width
    height: settings.implicitHeight
    minimumWidth: settings.width
    maximumWidth: settings.width
    minimumHeight: settings.implicitHeight

    SettingsView { id: settings; anchors.fill: parent }

    onClosing: close => Shell.windowClosed(window)
}
