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

    // The message's opening words, which tell a screen reader's listener which message a
    // dismiss button closes when several are shown.
    readonly property string openingWords: {
        const words = root.text.trim().split(/\s+/)
        return words.length > 6 ? words.slice(0, 6).join(" ") + "…" : words.join(" ")
    }

    padding: 8
    Layout.fillWidth: true

    background: Rectangle {
        radius: 8
        color: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.10)
    }

    // Shown, it is read out at once. A control keeps its own role, so the alert is an item of
    // its own.
    Item {
        anchors.fill: parent
        Accessible.role: Accessible.AlertMessage
        Accessible.name: root.text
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
            Accessible.ignored: true
            font.pixelSize: Theme.calloutSize
            color: palette.windowText
        }
        Button {
            visible: root.actionText !== ""
            text: root.actionText
            font.pixelSize: Theme.captionSize
            padding: 4
            onClicked: root.actionTriggered()
            Accessible.onPressAction: if (enabled) clicked()
            FocusRing {}
        }
        AbstractButton {
            implicitWidth: 16
            implicitHeight: 16
            focusPolicy: Qt.TabFocus
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Dismiss: %1").arg(root.openingWords)
            Accessible.onPressAction: if (enabled) clicked()
            onClicked: root.dismissed()
            FocusRing { radius: 10 }
            contentItem: SymbolImage {
                symbol: "xmark.circle.fill"
                size: 14
                color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.55)
            }
        }
    }
}
