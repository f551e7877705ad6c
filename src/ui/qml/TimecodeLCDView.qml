import QtQuick
import QtQuick.Controls
import Corvella.Ui

// The elapsed time in the header: dim amber while idle, bright and glowing while recording.
Item {
    id: root

    readonly property bool recording: ViewContext.appState ? ViewContext.appState.isRecording : false
    readonly property alias text: label.text

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: qsTr("Elapsed time")
    Accessible.description: time.compactClockText

    // Takes no updates while the window is hidden or minimised.
    ElapsedTime { id: time }

    // Behind the digits; painted again only when the text changes.
    TextGlow {
        anchors.centerIn: label
        width: label.width + 24
        height: label.height + 24
        visible: root.recording
        text: label.text
        font: label.font
        radius: 6
        color: Qt.rgba(Theme.amber.r, Theme.amber.g, Theme.amber.b, 0.45)
    }

    Label {
        id: label
        objectName: "timecode"
        text: time.clockText
        font.family: Theme.monospaceFamily
        font.pixelSize: 32
        font.weight: Font.Medium
        color: root.recording ? Theme.amber
                              : Qt.rgba(Theme.amber.r, Theme.amber.g, Theme.amber.b, 0.35)
        Accessible.ignored: true
    }
}
