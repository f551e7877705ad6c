import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvella.Ui

// The update window's content: a check in progress, then what it found, with the download
// page of a newer version.
Pane {
    id: root

    property QtObject updaterService: Updater.service
    readonly property string outcome: updaterService ? updaterService.outcome : ""
    signal dismissRequested()

    implicitWidth: 420
    padding: 24

    ColumnLayout {
        width: root.availableWidth
        spacing: 12

        RowLayout {
            spacing: 12
            BusyIndicator {
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                visible: root.outcome === "checking"
                running: visible
            }
            Label {
                objectName: "updateTitle"
                Layout.fillWidth: true
                text: root.updaterService ? root.updaterService.resultTitle : ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.title3Size
                font.weight: Font.DemiBold
            }
        }
        Label {
            objectName: "updateMessage"
            Layout.fillWidth: true
            visible: text !== ""
            text: root.updaterService ? root.updaterService.resultMessage : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                objectName: "downloadPageButton"
                visible: root.outcome === "updateAvailable"
                text: qsTr("Open Download Page")
                onClicked: Qt.openUrlExternally(root.updaterService.downloadPage)
                Accessible.onPressAction: if (enabled) clicked()
                FocusRing {}
            }
            Button {
                text: qsTr("OK")
                onClicked: root.dismissRequested()
                Accessible.onPressAction: if (enabled) clicked()
                FocusRing {}
            }
        }
    }
}
