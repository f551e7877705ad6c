import QtQuick
import Corvella.Ui

// A mixing-desk fader: linear travel to `maxValue`, a marked, magnetic unity position, and the
// source's live level inside the track. User changes arrive as `edited`.
Item {
    id: root

    property real value: 1
    property string sourceId: ""
    property real level: 0
    property bool isEnabled: true
    property alias maxValue: model.maxValue
    property alias unity: model.unity
    property alias detentWidth: model.detentWidth
    readonly property alias inDetent: model.inDetent
    readonly property real currentLevel: sourceId !== "" ? subscription.level : level
    readonly property color primary: palette.windowText
    readonly property color accent: Theme.accent

    // The range a screen reader reads through the accessible value interface, which takes
    // these names from the item; without them it reports a range of 0 to 0.
    readonly property real minimumValue: 0
    readonly property real maximumValue: maxValue
    readonly property real stepSize: model.step

    signal edited(real value)

    implicitWidth: 170
    implicitHeight: 14
    opacity: isEnabled ? 1 : 0.5
    activeFocusOnTab: true

    Accessible.role: Accessible.Slider
    Accessible.description: model.accessibleValue
    Accessible.onIncreaseAction: model.increment()
    Accessible.onDecreaseAction: model.decrement()
    Keys.onRightPressed: model.increment()
    Keys.onUpPressed: model.increment()
    Keys.onLeftPressed: model.decrement()
    Keys.onDownPressed: model.decrement()

    ChannelFaderModel {
        id: model
        value: root.value
        isEnabled: root.isEnabled
        maxValue: 1.5
        unity: 1.0
        detentWidth: 0.05
        onValueEdited: (value, snapped) => {
            handle.animateSnap = snapped
            root.edited(value)
        }
    }

    LevelSubscription {
        id: subscription
        sourceId: root.sourceId
    }

    Rectangle {
        id: track
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(root.primary.r, root.primary.g, root.primary.b, 0.08)
    }

    Rectangle {
        objectName: "faderLevel"
        height: parent.height
        // Whole pixels: a level that moves less than one draws no frame.
        width: Math.round(model.levelWidth(root.currentLevel, root.width))
        radius: height / 2
        visible: width > 0
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.55) }
            GradientStop { position: 0.5; color: root.accent }
            GradientStop { position: 1; color: Theme.signalRed }
        }
    }

    Rectangle {
        width: 1
        height: root.height + 4
        x: model.unityX(root.width) - width / 2
        y: -2
        color: Qt.rgba(root.primary.r, root.primary.g, root.primary.b, 0.3)
    }

    // Drawn once on the CPU: shader effects are not drawn by the software renderer.
    BoxGlow {
        anchors.centerIn: handle
        width: handle.width + 8
        height: handle.height + 8
        boxSize: Qt.size(handle.width, handle.height)
        cornerRadius: handle.radius
        verticalOffset: 0.5
        radius: 1.5
        color: Qt.rgba(0, 0, 0, 0.35)
    }

    Rectangle {
        id: handle
        property bool animateSnap: false
        objectName: "faderHandle"
        width: 5
        height: root.height + 8
        radius: 2
        color: "white"
        x: model.handleX(model.value, root.width) - width / 2
        y: -4
        Behavior on x {
            enabled: handle.animateSnap
            SpringAnimation { spring: 8; damping: 0.6; epsilon: 0.1 }
        }
    }

    MouseArea {
        anchors.fill: parent
        anchors.margins: -6
        preventStealing: true
        enabled: root.isEnabled
        onPressed: mouse => {
            root.forceActiveFocus()
            model.pointerAt(mouse.x - 6, root.width)
        }
        onPositionChanged: mouse => model.pointerAt(mouse.x - 6, root.width)
    }
}
