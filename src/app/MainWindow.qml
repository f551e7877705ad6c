import QtQuick
import QtQuick.Controls
import Corvella.Ui
import Corvella.App

// The main window: the File menu and the main view.
ApplicationWindow {
    id: window

    width: 640
    height: 560
    minimumWidth: 560
    minimumHeight: 480
    title: Qt.application.displayName

    menuBar: AppMenuBar {}

    ContentView {
        id: content
        anchors.fill: parent
    }

    onVisibleChanged: visible ? content.windowShown() : content.windowHidden()
    Component.onCompleted: {
        if (visible)
            content.windowShown()
    }
    onClosing: close => {
        if (Shell.closingMainWindowWouldStrandRecording()) {
            // Without a tray item this window is the only way to stop.
            close.accepted = false
            content.announceMinimised()
            window.showMinimized()
            return
        }
        content.windowHidden()
        Shell.windowClosed(window)
    }
}
