import QtQuick
import QtQuick.Controls
import Corvella.Ui

// The application search: a small text field on a capsule, 150 points wide.
Rectangle {
    id: root

    property alias text: field.text
    readonly property color primary: palette.windowText

    width: 150
    implicitHeight: field.implicitHeight + 6
    radius: height / 2
    color: Qt.rgba(primary.r, primary.g, primary.b, 0.06)

    Row {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 3
        anchors.bottomMargin: 3
        spacing: 5

        SymbolImage {
            anchors.verticalCenter: parent.verticalCenter
            symbol: "magnifyingglass"
            size: 11
            color: Qt.rgba(root.primary.r, root.primary.g, root.primary.b, 0.55)
        }
        TextField {
            id: field
            objectName: "appSearchField"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 16
            padding: 0
            leftPadding: 0
            rightPadding: 0
            background: null
            placeholderText: qsTr("Search apps")
            font.pixelSize: Theme.captionSize
            Accessible.name: qsTr("Search applications")
            selectByMouse: true
        }
    }

    FocusRing {
        control: field
        radius: root.radius + 3
    }
}
