import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvella.Ui

// The tray panel while recording: the time, the master level, a way back to the main window
// and the stop button, which Return presses.
Control {
    id: root

    readonly property var appState: ViewContext.appState

    width: 300
    padding: 14
    focus: true

    Keys.onReturnPressed: stopButton.clicked()
    Keys.onEnterPressed: stopButton.clicked()

    contentItem: ColumnLayout {
        spacing: 12

        RowLayout {
            spacing: 8
            Layout.fillWidth: true

            Rectangle {
                width: 9
                height: 9
                radius: 4.5
                color: Theme.signalRed
            }
            Label {
                text: qsTr("Recording")
                font.pixelSize: Theme.headlineSize
                font.weight: Font.Bold
            }
            Item { Layout.fillWidth: true }
            Label {
                objectName: "panelTime"
                text: time.compactClockText

                ElapsedTime { id: time }
                font.family: Theme.monospaceFamily
                font.pixelSize: Theme.title3Size
                font.weight: Font.Medium
            }
        }

        MenuBarLevelMeter {
            Layout.fillWidth: true
        }

        RowLayout {
            Layout.fillWidth: true

            Button {
                text: qsTr("Open Corvella Record")
                font.pixelSize: Theme.captionSize
                onClicked: WindowNavigator.openWindow("main")
                Accessible.onPressAction: if (enabled) clicked()
                FocusRing {}
            }
            Item { Layout.fillWidth: true }
            Button {
                id: stopButton
                objectName: "stopButton"
                text: qsTr("Stop")
                font.pixelSize: Theme.captionSize
                palette.buttonText: "white"
                // The style's own button would lighten the red until white text is unreadable.
                background: Rectangle {
                    implicitWidth: 64
                    implicitHeight: 24
                    radius: 4
                    color: stopButton.down ? Qt.darker(Theme.stopButtonRed, 1.2)
                                           : Theme.stopButtonRed
                }
                icon.source: "image://symbol/stop.fill?color=%23ffffff"
                icon.color: "transparent"
                icon.width: 12
                icon.height: 12
                onClicked: {
                    if (root.appState)
                        root.appState.stopRecordingNow()
                }
                Accessible.onPressAction: if (enabled) clicked()
                FocusRing {}
            }
        }
    }
}
