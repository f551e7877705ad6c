import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvella.Ui

// The content of the main window: the console header with the record button, time, status,
// passthrough switch, master meter and messages; the list of sources; the folder buttons.
Item {
    id: root

    readonly property var appState: ViewContext.appState
    readonly property alias model: viewModel

    implicitWidth: 640
    implicitHeight: 560

    // The window calls these when it is shown and when it goes away.
    function windowShown() { viewModel.windowShown() }
    function windowHidden() { viewModel.windowHidden() }
    // The window minimised instead of closing: says why, until the recording ends.
    function announceMinimised() { minimisedBanner.announced = true }

    ContentViewModel { id: viewModel }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Control {
            id: header
            objectName: "header"
            Layout.fillWidth: true
            leftPadding: 18
            rightPadding: 18
            topPadding: 14
            bottomPadding: 14
            palette.windowText: "white"
            palette.text: "white"
            palette.buttonText: "white"
            palette.button: "#3a3631"
            palette.window: "#26231f"
            palette.base: "#1b1916"
            palette.mid: "#55504a"
            palette.light: "#4a453f"
            palette.dark: "#15130f"
            palette.midlight: "#403b35"
            palette.shadow: "#000000"
            palette.highlight: Theme.accent

            background: ConsoleSurface {}

            contentItem: ColumnLayout {
                spacing: 12

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 18

                    RecordButton {
                        isRecording: root.appState ? root.appState.isRecording : false
                        isEnabled: viewModel.recordEnabled
                        reduceMotion: ViewContext.reduceMotion
                        onActivated: viewModel.recordButtonClicked()
                    }

                    ColumnLayout {
                        spacing: 1
                        Layout.alignment: Qt.AlignVCenter

                        TimecodeLCDView {}

                        Label {
                            objectName: "statusLine"
                            text: viewModel.statusText
                            textFormat: Text.PlainText
                            Accessible.ignored: true
                            // Screen readers follow a status bar's name and say its changes.
                            // A control keeps its own role, so the status bar is an item of its
                            // own.
                            Item {
                                anchors.fill: parent
                                Accessible.role: Accessible.StatusBar
                                Accessible.name: parent.text
                            }
                            font.pixelSize: Theme.captionSize
                            font.weight: viewModel.statusBold ? Font.Bold : Font.Medium
                            font.letterSpacing: 1.4
                            font.capitalization: Font.AllUppercase
                            color: {
                                switch (viewModel.statusStyle) {
                                case "signalRed": return Theme.signalRed
                                case "amber": return Theme.amber
                                case "orange": return Theme.orange
                                default: return Qt.rgba(1, 1, 1, 0.55)
                                }
                            }
                        }
                    }

                    Item { Layout.fillWidth: true }

                    ColumnLayout {
                        spacing: 10
                        Layout.alignment: Qt.AlignVCenter | Qt.AlignRight

                        Switch {
                            id: passthroughSwitch
                            objectName: "passthroughSwitch"
                            Layout.alignment: Qt.AlignRight
                            enabled: !viewModel.controlsLocked
                            checked: root.appState ? root.appState.passthroughEnabled : false
                            onToggled: {
                                if (root.appState)
                                    root.appState.passthroughEnabled = checked
                            }
                            // A screen reader's toggle or press is a click.
                            function activate() {
                                if (enabled) {
                                    toggle()
                                    toggled()
                                }
                            }
                            Accessible.onToggleAction: activate()
                            Accessible.onPressAction: activate()
                            FocusRing { radius: 9 }
                            text: qsTr("Hear the final mix")
                            font.pixelSize: Theme.captionSize
                            padding: 2
                            indicator: Rectangle {
                                implicitWidth: 26
                                implicitHeight: 15
                                x: passthroughSwitch.leftPadding
                                y: (passthroughSwitch.height - height) / 2
                                radius: height / 2
                                color: passthroughSwitch.checked ? Theme.accent : Qt.rgba(1, 1, 1, 0.16)
                                opacity: passthroughSwitch.enabled ? 1 : 0.45
                                Rectangle {
                                    width: 11
                                    height: 11
                                    radius: 5.5
                                    y: 2
                                    x: passthroughSwitch.checked ? parent.width - width - 2 : 2
                                    color: "white"
                                    Behavior on x { NumberAnimation { duration: 120 } }
                                }
                            }
                            contentItem: Row {
                                leftPadding: passthroughSwitch.indicator.width + 6
                                spacing: 5
                                SymbolImage {
                                    anchors.verticalCenter: parent.verticalCenter
                                    symbol: "headphones"
                                    size: 13
                                    color: Theme.amber
                                }
                                Label {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: passthroughSwitch.text
                                    font: passthroughSwitch.font
                                    color: Theme.amber
                                }
                            }
                            HoverHandler { id: switchHover }
                            ToolTip.visible: switchHover.hovered
                            ToolTip.delay: 800
                            ToolTip.text: qsTr("Play the mix being recorded (every source at its set volume, including microphones) through your speakers or headphones. Recorded apps are silenced at the speakers and replaced by this mix. When off, apps keep playing normally. Set before recording.")
                        }
                    }
                }

                MasterLevelMeter {
                    objectName: "masterMeter"
                    recording: root.appState ? root.appState.isRecording : false
                    Layout.fillWidth: true
                    Layout.preferredHeight: 10
                }

                MessageBanner {
                    objectName: "errorBanner"
                    visible: viewModel.errorBannerVisible
                    symbol: "exclamationmark.triangle.fill"
                    tint: Theme.red
                    text: viewModel.errorText
                    onDismissed: viewModel.dismissError()
                }

                Repeater {
                    model: viewModel.warnings
                    delegate: MessageBanner {
                        objectName: "warningBanner"
                        symbol: "exclamationmark.triangle.fill"
                        tint: Theme.orange
                        text: modelData
                        onDismissed: viewModel.dismissWarning(modelData)
                    }
                }

                MessageBanner {
                    id: minimisedBanner
                    property bool announced: false
                    readonly property bool busy: root.appState ? root.appState.isBusy : false
                    objectName: "minimisedBanner"
                    visible: announced && busy
                    onBusyChanged: {
                        if (!busy)
                            announced = false
                    }
                    symbol: "exclamationmark.triangle.fill"
                    tint: Theme.amber
                    text: qsTr("The window was minimised instead of closed: the recording goes on, and without a tray on this desktop this window is where you stop it.")
                    onDismissed: announced = false
                }

                MessageBanner {
                    objectName: "savedBanner"
                    visible: viewModel.savedBannerVisible
                    symbol: "checkmark.circle.fill"
                    tint: Theme.green
                    text: viewModel.savedText
                    actionText: viewModel.revealActionText
                    onActionTriggered: viewModel.revealLastRecording()
                    onDismissed: viewModel.dismissSaved()
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.12)
        }

        ScrollView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                width: list.availableWidth
                spacing: 2

                SectionHeader {
                    Layout.topMargin: 10
                    Layout.leftMargin: 18
                    text: qsTr("System")
                }
                Repeater {
                    model: viewModel.systemSources
                    delegate: SourceRowView {
                        Layout.fillWidth: true
                        Layout.leftMargin: 10
                        Layout.rightMargin: 10
                        sourceId: model.sourceId
                        name: model.name
                        isActive: model.isActive
                        kind: model.kind
                        pid: model.pid
                        iconKey: model.iconKey
                    }
                }

                RowLayout {
                    Layout.topMargin: 10
                    Layout.leftMargin: 18
                    Layout.rightMargin: 18
                    Layout.fillWidth: true

                    SectionHeader {
                        Layout.alignment: Qt.AlignBaseline
                        text: qsTr("Applications")
                    }
                    Item { Layout.fillWidth: true }
                    SearchField {
                        id: searchField
                        onTextChanged: viewModel.appFilter = text
                    }
                }
                Repeater {
                    model: viewModel.filteredApps
                    delegate: SourceRowView {
                        Layout.fillWidth: true
                        Layout.leftMargin: 10
                        Layout.rightMargin: 10
                        sourceId: model.sourceId
                        name: model.name
                        isActive: model.isActive
                        kind: model.kind
                        pid: model.pid
                        iconKey: model.iconKey
                    }
                }

                SectionHeader {
                    Layout.topMargin: 10
                    Layout.leftMargin: 18
                    text: qsTr("Microphones")
                }
                Label {
                    visible: viewModel.micSources.count === 0
                    Layout.leftMargin: 18
                    text: qsTr("No input devices found")
                    font.pixelSize: Theme.bodySize
                    color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.55)
                }
                Repeater {
                    model: viewModel.micSources
                    delegate: SourceRowView {
                        Layout.fillWidth: true
                        Layout.leftMargin: 10
                        Layout.rightMargin: 10
                        sourceId: model.sourceId
                        name: model.name
                        isActive: model.isActive
                        kind: model.kind
                        pid: model.pid
                        iconKey: model.iconKey
                    }
                }
                Item { Layout.preferredHeight: 8 }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.12)
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 10
            spacing: 12

            Button {
                objectName: "recordingsFolderButton"
                text: qsTr("Recordings Folder")
                font.pixelSize: Theme.captionSize
                icon.source: "image://symbol/folder?color=" + encodeURIComponent(palette.buttonText.toString())
                icon.color: "transparent"
                icon.width: 14
                icon.height: 14
                HoverHandler { id: folderHover }
                ToolTip.visible: folderHover.hovered
                ToolTip.delay: 800
                ToolTip.text: viewModel.recordingsFolderToolTip
                onClicked: viewModel.openRecordingsFolder()
                Accessible.onPressAction: if (enabled) clicked()
                FocusRing {}
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "lastRecordingButton"
                visible: viewModel.hasLastRecording
                text: viewModel.lastRecordingName
                font.pixelSize: Theme.captionSize
                icon.source: "image://symbol/waveform?color=" + encodeURIComponent(palette.buttonText.toString())
                icon.color: "transparent"
                icon.width: 14
                icon.height: 14
                Layout.maximumWidth: 320
                HoverHandler { id: lastHover }
                ToolTip.visible: lastHover.hovered
                ToolTip.delay: 800
                ToolTip.text: viewModel.lastRecordingToolTip
                onClicked: viewModel.revealLastRecording()
                Accessible.onPressAction: if (enabled) clicked()
                FocusRing {}
            }
        }
    }
}
