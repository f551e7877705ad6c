import QtQuick
import QtQuick.Controls
import Corvella.Ui
import Corvella.App

// Shows an update check while it runs and what it found.
ApplicationWindow {
    id: window

    title: qsTr("Software Update")
    width: result.implicitWidth
    height: result.implicitHeight
    minimumWidth: result.implicitWidth
    maximumWidth: result.implicitWidth
    minimumHeight: result.implicitHeight
    maximumHeight: result.implicitHeight

    UpdateResultView {
        id: result
        anchors.fill: parent
        onDismissRequested: window.close()
    }

    onClosing: close => Shell.windowClosed(window)
}
