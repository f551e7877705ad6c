import QtQuick
import Corvella.Ui

// A thin level bar: a track and a bar as wide as the level, up to the full width at 1.
Item {
    id: root

    property real level: 0
    // Whole pixels: a level that moves less than one draws no frame.
    readonly property real barWidth: Math.round(Math.max(0, width * Math.min(level, 1)))

    implicitHeight: 5
    height: 5
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.55 * 0.15)
    }

    Rectangle {
        objectName: "levelBar"
        height: parent.height
        width: root.barWidth
        radius: height / 2
        visible: width > 0
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.green }
            GradientStop { position: 0.33; color: Theme.green }
            GradientStop { position: 0.67; color: Theme.yellow }
            GradientStop { position: 1; color: Theme.red }
        }
    }
}
