import QtQuick
import QtQuick.Controls

// A tooltip that never reads its text as markup, for texts that hold a path or a name another
// program chose. The attached ToolTip of the style would render "<img src=…>" as rich text.
ToolTip {
    id: tip

    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.palette.toolTipText
    }
}
