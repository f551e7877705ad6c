import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Corvella.Ui

// The General tab: the format of new recordings, their folder and the update check. The
// choices are locked while a recording is starting, running or stopping.
Pane {
    id: root

    readonly property alias model: settings
    readonly property color secondaryText: Qt.rgba(palette.windowText.r, palette.windowText.g,
                                                    palette.windowText.b, 0.62)

    padding: 20

    GeneralSettingsModel { id: settings }

    GridLayout {
        width: root.availableWidth
        columns: 2
        columnSpacing: 10
        rowSpacing: 16

        Label {
            Layout.alignment: Qt.AlignRight | Qt.AlignTop
            text: qsTr("Recording format:")
        }
        Column {
            id: formatGroup
            objectName: "formatPicker"
            enabled: !settings.locked
            spacing: 4
            Accessible.role: Accessible.Grouping
            Accessible.name: qsTr("Recording format:")
            Repeater {
                model: settings.formatNames
                RadioButton {
                    objectName: "formatOption" + index
                    text: modelData
                    padding: 0
                    checked: index === settings.selectedFormatIndex
                    onToggled: settings.chooseFormat(index)
                    Accessible.onPressAction: if (enabled) settings.chooseFormat(index)
                    Accessible.onToggleAction: if (enabled) settings.chooseFormat(index)
                    FocusRing {}
                }
            }
        }

        Label {
            Layout.alignment: Qt.AlignRight | Qt.AlignTop
            text: qsTr("Recordings folder:")
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Label {
                id: folderLabel
                objectName: "folderText"
                Layout.fillWidth: true
                text: settings.folderText
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                maximumLineCount: 1
                font.pixelSize: Theme.calloutSize
                color: root.secondaryText
                HoverHandler { id: folderHover }
                PlainToolTip {
                    objectName: "folderToolTip"
                    visible: folderHover.hovered
                    delay: 600
                    text: settings.folderPath
                }
            }
            Button {
                objectName: "chooseFolderButton"
                text: qsTr("Choose…")
                enabled: !settings.locked
                Accessible.onPressAction: if (enabled) clicked()
                FocusRing {}
                // The desktop's chooser through its portal; Qt's own where there is none.
                onClicked: {
                    if (!portalChooser.open(settings.folderURL, qsTr("Choose the Recordings Folder")))
                        root.openQtFolderDialog()
                }
            }
            Label {
                objectName: "busyNote"
                Layout.fillWidth: true
                visible: settings.locked
                text: qsTr("The format and folder can't change while a recording is in progress.")
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.captionSize
                color: root.secondaryText
            }
        }

        Label {
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            text: qsTr("Updates:")
        }
        CheckForUpdatesView {}
    }

    function openQtFolderDialog() {
        folderDialog.currentFolder = settings.folderURL
        folderDialog.open()
    }

    PortalFolderChooser {
        id: portalChooser
        onChosen: folder => settings.chooseFolder(folder)
        onFailed: root.openQtFolderDialog()
    }

    FolderDialog {
        id: folderDialog
        options: FolderDialog.ShowDirsOnly
        onAccepted: settings.chooseFolder(selectedFolder)
    }
}
