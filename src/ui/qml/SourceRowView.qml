import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvella.Ui

// One source of the list: its lamp, icon and name, whether it plays audio, and once armed a
// fader for its volume with its live level. A click arms or disarms it.
Control {
    id: root

    property string sourceId
    property string name
    property bool isActive: false
    property string kind: "app"
    property int pid: 0
    property string iconKey: ""

    readonly property var appState: ViewContext.appState
    readonly property bool selected: appState ? appState.selectedSourceIDs.indexOf(sourceId) >= 0
                                              : false
    readonly property bool busy: appState ? appState.isBusy : false
    readonly property bool recording: appState ? appState.isRecording : false
    readonly property bool hovering: hover.hovered
    readonly property color primary: palette.windowText
    readonly property color secondary: Qt.rgba(primary.r, primary.g, primary.b, 0.55)
    property real displayedVolume: 1.0

    topPadding: 4
    bottomPadding: 4
    leftPadding: 8
    rightPadding: 8

    Component.onCompleted: {
        if (appState)
            displayedVolume = appState.volumeFor(sourceId)
    }

    HoverHandler { id: hover }

    background: Rectangle {
        radius: 7
        color: root.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.08)
                             : (root.hovering && !root.recording
                                ? Qt.rgba(root.primary.r, root.primary.g, root.primary.b, 0.04)
                                : "transparent")
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }

    contentItem: RowLayout {
        spacing: 12

        AbstractButton {
            id: rowButton
            objectName: "rowButton"
            Layout.fillWidth: true
            enabled: !root.busy
            padding: 0
            Accessible.role: Accessible.CheckBox
            Accessible.name: qsTr("Record ") + root.name
            Accessible.checkable: true
            Accessible.checked: root.selected
            Accessible.selectable: true
            Accessible.selected: root.selected
            // Screen readers press or toggle the row; either is a click.
            Accessible.onPressAction: clicked()
            Accessible.onToggleAction: clicked()
            focusPolicy: Qt.TabFocus
            FocusRing { radius: 7 }
            onClicked: {
                if (root.appState && enabled)
                    root.appState.toggleSourceWithID(root.sourceId)
            }

            contentItem: RowLayout {
                spacing: 10

                ArmIndicator {
                    isArmed: root.selected
                    isRecording: root.recording
                }

                Item {
                    implicitWidth: 20
                    implicitHeight: 20

                    AppIconView {
                        id: appIcon
                        anchors.fill: parent
                        visible: root.kind === "app" && hasIcon
                        pid: root.pid
                        iconKey: root.kind === "app" ? root.iconKey : ""
                    }
                    SymbolImage {
                        anchors.centerIn: parent
                        visible: !appIcon.visible
                        size: 18
                        symbol: root.kind === "microphone" ? "mic.fill"
                              : root.kind === "systemAudio" ? "macbook" : "app.dashed"
                        color: root.kind === "app" ? root.secondary : Theme.accent
                    }
                }

                Label {
                    Layout.fillWidth: true
                    objectName: "sourceName"
                    text: root.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Theme.bodySize
                    color: root.selected ? root.primary : root.secondary
                }

                SymbolImage {
                    visible: root.isActive && root.kind !== "microphone"
                    symbol: "speaker.wave.2.fill"
                    size: Theme.caption2Size + 2
                    color: Theme.accent
                    Accessible.ignored: false
                    Accessible.name: qsTr("Playing audio")
                    HoverHandler { id: speakerHover }
                    ToolTip.visible: speakerHover.hovered
                    ToolTip.delay: 600
                    ToolTip.text: qsTr("Playing audio")
                }
            }
        }

        RowLayout {
            visible: root.selected
            spacing: 6
            opacity: root.selected ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 150 } }

            ChannelFader {
                id: fader
                Layout.preferredWidth: 170
                Layout.preferredHeight: 14
                value: root.displayedVolume
                sourceId: root.sourceId
                Accessible.name: root.name + qsTr(" volume")
                Accessible.description: UiFormat.volumeText(root.displayedVolume)
                HoverHandler { id: faderHover }
                ToolTip.visible: faderHover.hovered
                ToolTip.delay: 800
                ToolTip.text: qsTr("Volume of this source in the recording")
                onEdited: value => {
                    root.displayedVolume = value
                    if (root.appState)
                        root.appState.setVolumeForID(value, root.sourceId)
                }
            }
            Label {
                Layout.preferredWidth: 38
                horizontalAlignment: Text.AlignRight
                text: UiFormat.volumeText(root.displayedVolume)
                font.pixelSize: Theme.captionSize
                color: root.secondary
                Accessible.ignored: true
            }
        }

        Item {
            visible: !root.selected && root.hovering && !root.recording
            implicitWidth: 170 + 44
            implicitHeight: 8
            Accessible.ignored: true

            Rectangle {
                width: 170
                height: 8
                radius: 4
                color: Qt.rgba(root.primary.r, root.primary.g, root.primary.b, 0.06)
            }
        }
    }
}
