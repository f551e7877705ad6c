import QtQuick
import Corvella.Ui

// The lamp of a source row: an empty ring while not armed, filled in the accent colour when
// armed, and in the signal red while armed during a recording.
Item {
    id: root

    property bool isArmed: false
    property bool isRecording: false
    readonly property color secondaryLabel: Qt.rgba(palette.windowText.r, palette.windowText.g,
                                                    palette.windowText.b, 0.55)

    implicitWidth: 14
    implicitHeight: 14
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 1.5
        border.color: root.isArmed ? "transparent" : Qt.rgba(root.secondaryLabel.r,
                                                            root.secondaryLabel.g,
                                                            root.secondaryLabel.b, 0.55)
    }

    Item {
        id: armed
        anchors.fill: parent
        scale: root.isArmed ? 1 : 0.00001
        opacity: root.isArmed ? 1 : 0
        visible: opacity > 0

        Behavior on scale { SpringAnimation { spring: 5; damping: 0.35; epsilon: 0.001 } }
        Behavior on opacity { NumberAnimation { duration: 200 } }

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: root.isRecording ? Theme.signalRed : Theme.accent
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.25)
        }
    }
}
