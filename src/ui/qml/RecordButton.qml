import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Corvella.Ui

// The big record button: a red disc that glows with the master level and pulses while
// recording. The owner decides what a click does; the button always reports it.
AbstractButton {
    id: root

    property bool isRecording: false
    property bool isEnabled: true
    property bool reduceMotion: false
    property real rawLevel: 0
    readonly property bool pulseVisible: isRecording && !reduceMotion
    readonly property real glowOpacity: isRecording ? 0.6 : (isEnabled ? 0.45 : 0.25)
    readonly property real glowRadius: isRecording ? 12 + 14 * Math.min(1, rawLevel)
                                                   : (isEnabled ? 9 : 5)

    signal activated()

    objectName: "recordButton"
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    padding: 0
    background: null
    onClicked: root.activated()

    ToolTip.visible: hovered
    ToolTip.delay: 800
    ToolTip.text: isRecording ? qsTr("Stop recording") : qsTr("Start recording")
    Accessible.role: Accessible.Button
    Accessible.name: isRecording ? qsTr("Stop recording") : qsTr("Start recording")
    Accessible.onPressAction: root.activated()

    LevelSubscription {
        sourceId: "master"
        onLevelChanged: {
            if (root.isRecording)
                root.rawLevel = level
        }
    }

    contentItem: Column {
        spacing: 5
        scale: root.pressed ? 0.94 : 1
        Behavior on scale { SpringAnimation { spring: 6; damping: 0.45; epsilon: 0.001 } }

        Item {
            id: assembly
            width: 64
            height: 64
            anchors.horizontalCenter: parent.horizontalCenter

            Rectangle {
                id: pulseRing
                anchors.centerIn: parent
                width: 64
                height: 64
                radius: 32
                color: "transparent"
                border.width: 2
                border.color: Qt.rgba(Theme.signalRed.r, Theme.signalRed.g, Theme.signalRed.b, 0.55)
                visible: root.pulseVisible
                opacity: 0.7

                SequentialAnimation {
                    running: root.pulseVisible
                    loops: Animation.Infinite
                    onRunningChanged: {
                        if (!running) {
                            pulseRing.scale = 1
                            pulseRing.opacity = 0.7
                        }
                    }
                    PropertyAction { target: pulseRing; property: "scale"; value: 1 }
                    PropertyAction { target: pulseRing; property: "opacity"; value: 0.7 }
                    ParallelAnimation {
                        NumberAnimation {
                            target: pulseRing; property: "scale"; to: 1.4
                            duration: 1500; easing.type: Easing.OutQuad
                        }
                        NumberAnimation {
                            target: pulseRing; property: "opacity"; to: 0
                            duration: 1500; easing.type: Easing.OutQuad
                        }
                    }
                }
            }

            // Behind the disc, so that a renderer without effects still shows the disc itself.
            DropShadow {
                anchors.fill: disc
                source: disc
                horizontalOffset: 0
                verticalOffset: 2
                radius: root.glowRadius
                samples: 2 * Math.ceil(root.glowRadius) + 1
                color: Qt.rgba(Theme.signalRed.r, Theme.signalRed.g, Theme.signalRed.b,
                               root.glowOpacity)
                transparentBorder: true
            }

            Item {
                id: disc
                anchors.fill: parent

                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    gradient: Gradient {
                        GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.4) }
                        GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0.05) }
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 1
                    radius: width / 2
                    gradient: Gradient {
                        GradientStop { position: 0; color: Theme.recordRedTop }
                        GradientStop { position: 1; color: Theme.recordRedBottom }
                    }
                }
            }


            Rectangle {
                id: ring
                anchors.centerIn: parent
                width: 36
                height: 36
                radius: 18
                color: "transparent"
                border.width: 3.5
                border.color: Qt.rgba(1, 1, 1, 0.92)
                opacity: root.isRecording ? 0 : 1
                scale: root.isRecording ? 0.5 : 1
                Behavior on opacity { NumberAnimation { duration: 250 } }
                Behavior on scale { SpringAnimation { spring: 4; damping: 0.3; epsilon: 0.001 } }
            }

            Rectangle {
                id: square
                anchors.centerIn: parent
                width: 22
                height: 22
                radius: 4.5
                color: Qt.rgba(1, 1, 1, 0.95)
                opacity: root.isRecording ? 1 : 0
                scale: root.isRecording ? 1 : 0.5
                Behavior on opacity { NumberAnimation { duration: 250 } }
                Behavior on scale { SpringAnimation { spring: 4; damping: 0.3; epsilon: 0.001 } }
            }
        }

        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.isRecording ? qsTr("Stop") : qsTr("Record")
            font.pixelSize: Theme.captionSize
            font.weight: Font.DemiBold
            color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.55)
        }
    }
}
