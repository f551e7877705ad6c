import QtQuick
import QtQuick.Controls
import Corvella.Ui

// The title of a section of the source list.
Label {
    textFormat: Text.PlainText
    font.pixelSize: Theme.captionSize
    font.weight: Font.DemiBold
    font.letterSpacing: 1.3
    font.capitalization: Font.AllUppercase
    color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.55)
}
