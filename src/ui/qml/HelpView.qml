import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvella.Ui

// The help window's short guide: how to record in three steps, then two questions.
Item {
    id: root

    implicitWidth: 480
    implicitHeight: 520
    width: 480
    height: 520

    readonly property color secondaryText: Qt.rgba(palette.windowText.r, palette.windowText.g,
                                                    palette.windowText.b, 0.62)

    Rectangle {
        anchors.fill: parent
        color: root.palette.window
    }

    ScrollView {
        id: scroller
        objectName: "helpScroller"
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        // The guide is taller than its window and nothing in it takes the focus, so the keys
        // scroll it: a keyboard alone reads it to the end.
        focus: true
        Keys.onPressed: event => {
            const bar = scroller.ScrollBar.vertical
            const page = bar.size
            const steps = {
                [Qt.Key_Up]: -0.1 * page, [Qt.Key_Down]: 0.1 * page,
                [Qt.Key_PageUp]: -page, [Qt.Key_PageDown]: page,
                [Qt.Key_Home]: -1, [Qt.Key_End]: 1
            }
            if (!(event.key in steps))
                return
            bar.position = Math.max(0, Math.min(1 - page, bar.position + steps[event.key]))
            event.accepted = true
        }

        ColumnLayout {
            id: column
            width: scroller.availableWidth
            spacing: 20

            Item { Layout.preferredHeight: 24 - column.spacing }

            Label {
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                text: qsTr("How to record")
                font.pixelSize: Theme.title3Size
                font.weight: Font.DemiBold
            }

            HelpStep {
                number: 1
                title: qsTr("Tick what you want to record")
                text: qsTr("In the list, choose System Audio to record everything you hear, or choose one or more individual apps. Add any microphones you want, and Corvella Record mixes the selected sources into one file.")
            }
            HelpStep {
                number: 2
                title: qsTr("Press Record")
                text: qsTr("The round red button at the top left starts the recording. While recording, a timer also appears at the top right of your screen, in the menu bar — click it any time to stop.")
            }
            HelpStep {
                number: 3
                title: qsTr("Press Stop")
                text: qsTr("The same button stops the recording. Your file is saved automatically — a green message shows where, and the Recordings Folder button at the bottom opens that folder.")
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.preferredHeight: 1
                color: Qt.rgba(root.palette.windowText.r, root.palette.windowText.g,
                               root.palette.windowText.b, 0.15)
            }

            HelpQuestion {
                question: qsTr("What does “Hear the final mix” do?")
                answer: qsTr("When it is on, the apps you record are silenced and Corvella Record plays the recorded mix instead, so you hear exactly what is going into the file: every source at its set volume, plus any microphones. When it is off, apps keep playing normally through your speakers, so recording a single app sounds the same either way.")
            }
            HelpQuestion {
                question: qsTr("Nothing is recorded / permission problems")
                answer: qsTr("The first time you record, macOS asks for permission. If you declined it, open System Settings → Privacy & Security, then allow Corvella Record under “Screen & System Audio Recording” (and under “Microphone” if you record your voice).")
            }

            Item { Layout.preferredHeight: 24 - column.spacing }
        }
    }

    component HelpStep: RowLayout {
        id: step
        property int number
        property string title
        property string text
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        spacing: 12

        Rectangle {
            Layout.preferredWidth: 26
            Layout.preferredHeight: 26
            Layout.alignment: Qt.AlignTop
            radius: 13
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.2)
            Accessible.ignored: true
            Label {
                anchors.centerIn: parent
                text: qsTr("%1").arg(step.number)
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
                Accessible.ignored: true
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 4
            Label {
                Layout.fillWidth: true
                text: step.title
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
            }
            Label {
                Layout.fillWidth: true
                text: step.text
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.bodySize
                color: root.secondaryText
            }
        }
    }

    component HelpQuestion: ColumnLayout {
        id: item
        property string question
        property string answer
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        spacing: 4
        Label {
            Layout.fillWidth: true
            text: item.question
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.headlineSize
            font.weight: Font.DemiBold
        }
        Label {
            Layout.fillWidth: true
            text: item.answer
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.bodySize
            color: root.secondaryText
        }
    }
}
