import QtQuick
import QtQuick.Controls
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
    // Where the pulse ring is in its 1.5-s beat, 0 to 1, in five steps: each step is a frame of
    // its own when nothing else changes, so the ring moves at a low rate.
    readonly property int pulseSteps: 5
    property real pulsePhase: 0
    property double pulseStarted: 0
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

    // A press or a change of state puts the tip away until the pointer comes back: it would
    // otherwise stay over the button, naming what it did before, for as long as it rests there.
    property bool tipDismissed: false
    onPressedChanged: {
        if (pressed)
            tipDismissed = true
    }
    onIsRecordingChanged: tipDismissed = true
    onHoveredChanged: {
        if (!hovered)
            tipDismissed = false
    }
    ToolTip.visible: hovered && !tipDismissed
    ToolTip.delay: 800
    ToolTip.text: isRecording ? qsTr("Stop recording") : qsTr("Start recording")
    Accessible.role: Accessible.Button
    Accessible.name: isRecording ? qsTr("Stop recording") : qsTr("Start recording")
    Accessible.onPressAction: root.activated()

    FocusRing { radius: 36 }

    LevelSubscription {
        sourceId: "master"
        onLevelChanged: {
            if (!root.isRecording)
                return
            root.rawLevel = level
            if (root.pulseVisible) {
                const beat = ((Date.now() - root.pulseStarted) % 1500) / 1500
                root.pulsePhase = Math.floor(beat * root.pulseSteps) / root.pulseSteps
            }
        }
    }
    onPulseVisibleChanged: {
        pulseStarted = Date.now()
        pulsePhase = 0
    }

    contentItem: Column {
        spacing: 5
        scale: root.pressed ? 0.94 : 1
        Behavior on scale {
            enabled: !root.reduceMotion
            SpringAnimation { spring: 6; damping: 0.45; epsilon: 0.001 }
        }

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
                // Eased out over one beat, stepped with the level deliveries.
                readonly property real eased: 1 - (1 - root.pulsePhase) * (1 - root.pulsePhase)
                scale: 1 + 0.4 * eased
                opacity: 0.7 * (1 - eased)
            }

            // Behind the disc. Whole pixels of radius: a level wobble repaints it only when the
            // halo visibly changes.
            DiscGlow {
                anchors.centerIn: disc
                width: 124
                height: 124
                discRadius: 32
                verticalOffset: 2
                radius: Math.round(root.glowRadius)
                color: Qt.rgba(Theme.signalRed.r, Theme.signalRed.g, Theme.signalRed.b,
                               root.glowOpacity)
            }

            Item {
                id: disc
                anchors.fill: parent

                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    antialiasing: true
                    gradient: Gradient {
                        GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.4) }
                        GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0.05) }
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 1
                    radius: width / 2
                    antialiasing: true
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
                Behavior on opacity {
                    enabled: !root.reduceMotion
                    NumberAnimation { duration: 250 }
                }
                Behavior on scale {
                    enabled: !root.reduceMotion
                    SpringAnimation { spring: 4; damping: 0.3; epsilon: 0.001 }
                }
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
                Behavior on opacity {
                    enabled: !root.reduceMotion
                    NumberAnimation { duration: 250 }
                }
                Behavior on scale {
                    enabled: !root.reduceMotion
                    SpringAnimation { spring: 4; damping: 0.3; epsilon: 0.001 }
                }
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
