import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvella.Ui

// The welcome tour: four steps that introduce the recorder, show how recording works, obtain
// the system audio permission and send the user off. Always dark, tinted amber, fixed in size.
Item {
    id: root

    // Set by the window: the desktop's wish for less motion, and how the window is closed.
    property bool reduceMotion: false
    signal dismissRequested()

    readonly property alias model: tour
    readonly property int largeTitleSize: 26
    readonly property color secondaryText: Qt.rgba(1, 1, 1, 0.62)

    implicitWidth: 520
    implicitHeight: 560
    width: 520
    height: 560

    palette.window: "#26231f"
    palette.windowText: "white"
    palette.text: "white"
    palette.base: "#1b1916"
    palette.button: "#3a3631"
    palette.buttonText: "white"
    palette.brightText: "white"
    palette.highlight: Theme.amber
    palette.highlightedText: "black"
    palette.mid: "#55504a"
    palette.light: "#4a453f"
    palette.dark: "#15130f"
    palette.midlight: "#403b35"
    palette.shadow: "#000000"

    OnboardingModel { id: tour }

    ConsoleSurface { anchors.fill: parent }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 28
        spacing: 0

        Item {
            id: stepArea
            Layout.fillWidth: true
            Layout.fillHeight: true

            Step {
                index: 0
                ColumnLayout {
                    width: stepArea.width
                    anchors.centerIn: parent
                    spacing: 18
                    SymbolImage {
                        Layout.alignment: Qt.AlignHCenter
                        symbol: "waveform.circle.fill"
                        size: 72
                        color: Theme.amber
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Corvella Record")
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        font.letterSpacing: 3
                        font.capitalization: Font.AllUppercase
                        color: root.secondaryText
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: qsTr("Record any audio on your Mac")
                        font.pixelSize: root.largeTitleSize
                        font.weight: Font.DemiBold
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: qsTr("Capture everything you hear, a single app, or a microphone — mixed into one file.")
                        font.pixelSize: Theme.title3Size
                        color: root.secondaryText
                    }
                }
            }

            Step {
                index: 1
                ColumnLayout {
                    width: stepArea.width - 16
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 28
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("How it works")
                        font.pixelSize: root.largeTitleSize
                        font.weight: Font.DemiBold
                    }
                    HowItWorksRow {
                        title: qsTr("Tick what you want to record")
                        text: qsTr("Choose System Audio or one or more apps, then add any microphones you want mixed in.")
                        illustration: Component { Item {
                            implicitWidth: 44
                            implicitHeight: 22
                            ArmIndicator {
                                anchors.centerIn: parent
                                isArmed: true
                                isRecording: false
                            }
                        } }
                    }
                    HowItWorksRow {
                        title: qsTr("Press Record")
                        text: qsTr("One button starts and stops. While recording, a timer in the menu bar lets you stop from anywhere.")
                        illustration: Component { Item {
                            implicitWidth: 44
                            implicitHeight: 44
                            RecordButton {
                                anchors.centerIn: parent
                                scale: 0.62
                                isRecording: false
                                isEnabled: true
                                reduceMotion: root.reduceMotion
                                focusPolicy: Qt.NoFocus
                                Accessible.ignored: true
                            }
                        } }
                    }
                    HowItWorksRow {
                        title: qsTr("Watch your levels")
                        text: qsTr("The meter shows what's being captured. Your file is saved automatically when you stop.")
                        illustration: Component { Item {
                            implicitWidth: 44
                            implicitHeight: 22
                            SegmentedMeter {
                                id: demoMeter
                                objectName: "demoMeter"
                                anchors.centerIn: parent
                                width: 44
                                height: 10
                                level: tour.demoLevel(tour.secondsSinceReferenceDate(),
                                                                 root.reduceMotion)
                                Timer {
                                    interval: 50
                                    repeat: true
                                    running: !root.reduceMotion && tour.step === 1
                                    onTriggered: demoMeter.level = tour.demoLevel(
                                                     tour.secondsSinceReferenceDate(), false)
                                }
                                Connections {
                                    target: root
                                    function onReduceMotionChanged() {
                                        demoMeter.level = tour.demoLevel(
                                            tour.secondsSinceReferenceDate(), root.reduceMotion)
                                    }
                                }
                            }
                        } }
                    }
                }
            }

            Step {
                index: 2
                ColumnLayout {
                    width: stepArea.width
                    anchors.centerIn: parent
                    spacing: 18
                    Item {
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 64
                        implicitHeight: 64
                        SymbolImage {
                            anchors.centerIn: parent
                            symbol: "checkmark.circle.fill"
                            size: 64
                            color: Theme.green
                            opacity: tour.permissionStatus === "granted" ? 1 : 0
                            scale: tour.permissionStatus === "granted" ? 1 : 0.6
                            Behavior on opacity { NumberAnimation { duration: 250 } }
                            Behavior on scale { NumberAnimation { duration: 250; easing.type: Easing.OutBack } }
                        }
                        SymbolImage {
                            anchors.centerIn: parent
                            symbol: "speaker.wave.2.circle.fill"
                            size: 64
                            color: Theme.amber
                            opacity: tour.permissionStatus === "granted" ? 0 : 1
                            scale: tour.permissionStatus === "granted" ? 0.6 : 1
                            Behavior on opacity { NumberAnimation { duration: 250 } }
                            Behavior on scale { NumberAnimation { duration: 250; easing.type: Easing.OutBack } }
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: qsTr("Allow audio recording")
                        font.pixelSize: root.largeTitleSize
                        font.weight: Font.DemiBold
                    }
                    Label {
                        objectName: "permissionText"
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        font.pixelSize: Theme.title3Size
                        color: root.secondaryText
                        text: {
                            switch (tour.permissionStatus) {
                            case "requesting":
                                return qsTr("Look for the macOS permission dialog and click Allow.")
                            case "granted":
                                return qsTr("You're all set. Corvella Record can record system audio.")
                            case "denied":
                                return qsTr("No problem — you can turn it on any time in System Settings, under Privacy & Security → Screen & System Audio Recording. This screen will update by itself.")
                            default:
                                return qsTr("macOS will ask you to allow system audio recording. This permission is what lets Corvella Record capture sound — nothing is recorded until you press Record.")
                            }
                        }
                    }
                    ProminentButton {
                        id: allowAccessButton
                        objectName: "allowAccessButton"
                        Layout.alignment: Qt.AlignHCenter
                        visible: tour.permissionStatus === "unknown"
                        text: qsTr("Allow Access")
                        large: true
                        onClicked: tour.allowAccess()
                    }
                    BusyIndicator {
                        objectName: "requestingSpinner"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 24
                        visible: tour.permissionStatus === "requesting"
                        running: visible
                    }
                    ProminentButton {
                        objectName: "openSystemSettingsButton"
                        Layout.alignment: Qt.AlignHCenter
                        visible: tour.permissionStatus === "denied"
                        text: qsTr("Open System Settings")
                        onClicked: tour.openSystemSettings()
                    }
                }
            }

            Step {
                index: 3
                ColumnLayout {
                    width: stepArea.width
                    anchors.centerIn: parent
                    spacing: 18
                    SymbolImage {
                        Layout.alignment: Qt.AlignHCenter
                        symbol: "record.circle"
                        size: 72
                        color: Theme.signalRed
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: qsTr("You're ready to record")
                        font.pixelSize: root.largeTitleSize
                        font.weight: Font.DemiBold
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        font.pixelSize: Theme.title3Size
                        color: root.secondaryText
                        text: tour.permissionStatus === "granted"
                              ? qsTr("Tick a source, press Record, and Corvella Record takes care of the rest.")
                              : qsTr("Tick a source and press Record. If macOS still needs permission, it will ask again then.")
                    }
                    ProminentButton {
                        id: startUsingButton
                        objectName: "startUsingButton"
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Start Using Corvella Record")
                        large: true
                        onClicked: root.dismissRequested()
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 0

            Button {
                objectName: "backButton"
                text: qsTr("Back")
                enabled: tour.backEnabled
                opacity: tour.backEnabled ? 1 : 0
                font.pixelSize: Theme.bodySize
                padding: 8
                leftPadding: 16
                rightPadding: 16
                onClicked: tour.goBack()
                Accessible.onPressAction: if (enabled) clicked()
                FocusRing {}
            }
            Item { Layout.fillWidth: true }
            Row {
                objectName: "stepDots"
                spacing: 7
                Accessible.role: Accessible.StaticText
                Accessible.name: tour.dotsAccessibleText
                Repeater {
                    model: tour.stepCount
                    Rectangle {
                        width: 7
                        height: 7
                        radius: 3.5
                        color: index === tour.step ? Theme.amber : Qt.rgba(1, 1, 1, 0.18)
                        Behavior on color { ColorAnimation { duration: 200 } }
                    }
                }
            }
            Item { Layout.fillWidth: true }
            Button {
                id: forwardButton
                objectName: "forwardButton"
                text: tour.forwardTitle
                enabled: tour.forwardEnabled
                opacity: tour.forwardEnabled ? 1 : 0
                font.pixelSize: Theme.bodySize
                padding: 8
                leftPadding: 16
                rightPadding: 16
                onClicked: tour.goForward()
                Accessible.onPressAction: if (enabled) clicked()
                FocusRing {}
            }
        }
    }

    // Return presses the focused button, else the default action of the step shown.
    Keys.onReturnPressed: activateDefault()
    Keys.onEnterPressed: activateDefault()
    focus: true
    function activateDefault() {
        keyboardInUse = true
        const button = usableFocusedButton() || primaryButton()
        if (button)
            button.clicked()
    }
    function usableFocusedButton() {
        const focused = Window.activeFocusItem
        return focused && focused !== root && typeof focused.clicked === "function"
               && focused.visible && focused.enabled ? focused : null
    }

    // What Return does on the step shown: asks for access while it was never asked for, else
    // moves on; nothing while the answer is awaited.
    function primaryButton() {
        if (tour.step === 3)
            return startUsingButton
        if (tour.step === 2 && tour.permissionStatus === "unknown")
            return allowAccessButton
        return tour.forwardEnabled && tour.permissionStatus !== "requesting" ? forwardButton
                                                                           : null
    }

    // The keyboard goes on from the new step's primary button, and from it again when the
    // answer to the permission hid the focused one; its focus is shown if the keyboard was in use.
    property bool keyboardInUse: false
    readonly property Item focusedItem: Window.activeFocusItem
    onFocusedItemChanged: {
        if (focusedItem && focusedItem.visualFocus !== undefined)
            keyboardInUse = focusedItem.visualFocus
    }
    function focusPrimary(always) {
        const button = primaryButton()
        if (button && (always || !usableFocusedButton()))
            button.forceActiveFocus(keyboardInUse ? Qt.TabFocusReason : Qt.OtherFocusReason)
    }
    Connections {
        target: tour
        function onStepChanged() { Qt.callLater(root.focusPrimary, true) }
        function onPermissionStatusChanged() { Qt.callLater(root.focusPrimary, false) }
    }

    component Step: Item {
        property int index
        anchors.fill: parent
        opacity: tour.step === index ? 1 : 0
        // The step shown is visible from its first frame, so that it can take the focus.
        visible: opacity > 0 || tour.step === index
        enabled: tour.step === index
        Behavior on opacity { NumberAnimation { duration: 350; easing.type: Easing.OutCubic } }
    }

    component HowItWorksRow: RowLayout {
        id: row
        property string title
        property string text
        property Component illustration
        Layout.fillWidth: true
        spacing: 16
        Loader {
            Layout.preferredWidth: 44
            Layout.alignment: Qt.AlignTop
            sourceComponent: row.illustration
            Accessible.ignored: true
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 4
            Label {
                Layout.fillWidth: true
                text: row.title
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
            }
            Label {
                Layout.fillWidth: true
                text: row.text
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.bodySize
                color: root.secondaryText
            }
        }
    }

    component ProminentButton: Button {
        property bool large: false
        Accessible.onPressAction: if (enabled) clicked()
        FocusRing {}
        font.pixelSize: large ? Theme.title3Size : Theme.bodySize
        font.weight: large ? Font.DemiBold : Font.Normal
        leftPadding: large ? 24 + 8 : 16
        rightPadding: large ? 24 + 8 : 16
        topPadding: large ? 6 + 6 : 8
        bottomPadding: large ? 6 + 6 : 8
        palette.button: Theme.amber
        palette.buttonText: "black"
    }
}
