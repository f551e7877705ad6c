import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvella.Ui

// One message under the header: a symbol in the banner's tint, the text as it is, an optional
// action and a dismiss button.
Control {
    id: root

    property string symbol
    property color tint
    property string text
    property string actionText: ""

    signal dismissed()
    signal actionTriggered()

    padding: 8
    Layout.fillWidth: true

    background: Rectangle {
        radius: 8
        color: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.10)
    }

    contentItem: RowLayout {
        spacing: 8

        SymbolImage {
            symbol: root.symbol
            color: root.tint
            size: 16
        }
        Label {
            Layout.fillWidth: true
            text: root.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            font.pixelSize: Theme.calloutSize
            color: palette.windowText
        }
        Button {
            visible: root.actionText !== ""
            text: root.actionText
            font.pixelSize: Theme.captionSize
            padding: 4
            onClicked: root.actionTriggered()
        }
        AbstractButton {
            implicitWidth: 16
            implicitHeight: 16
            Accessible.name: qsTr("Dismiss")
            onClicked: root.dismissed()
            contentItem: SymbolImage {
                symbol: "xmark.circle.fill"
                size: 14
                color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.55)
            }
        }
    }
}
