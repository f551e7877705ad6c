import QtQuick
import Corvella.Ui

// The console's keyboard-focus mark: an amber outline just outside the control that has focus
// from the keyboard. Place it inside the control.
Rectangle {
    property Item control: parent
    readonly property bool shown: control ? (control.visualFocus !== undefined
                                             ? control.visualFocus : control.activeFocus)
                                          : false

    anchors.fill: parent
    anchors.margins: -3
    z: 100
    radius: 6
    color: "transparent"
    border.width: 2
    border.color: Theme.amber
    visible: shown && control.enabled
    Accessible.ignored: true
}
