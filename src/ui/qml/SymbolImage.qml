import QtQuick

// A symbol of the views, tinted; see SymbolImageProvider for where it comes from.
Image {
    id: root

    property string symbol
    property color color: "black"
    property real size: 16

    width: size
    height: size
    sourceSize: Qt.size(Math.ceil(size * Screen.devicePixelRatio),
                        Math.ceil(size * Screen.devicePixelRatio))
    source: symbol === "" ? ""
                          : "image://symbol/" + symbol + "?color=" + encodeURIComponent(color.toString())
    fillMode: Image.PreserveAspectFit
    smooth: true
    Accessible.ignored: true
}
