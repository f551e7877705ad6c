import QtQuick
import QtQuick.Controls
import Corvella.Ui

// "Check for Updates…": starts a check; disabled while none may start.
Button {
    id: root

    property QtObject updaterService: Updater.service
    readonly property bool canCheck: updaterService ? updaterService.canCheckForUpdates : false

    objectName: "checkForUpdatesButton"
    text: qsTr("Check for Updates…")
    enabled: canCheck
    Accessible.onPressAction: if (enabled) clicked()
    FocusRing {}
    onClicked: {
        if (updaterService)
            updaterService.checkForUpdates()
    }
}
