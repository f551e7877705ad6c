import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvella.Ui

// The settings window's content: the General and About tabs, 460 wide.
Item {
    id: root

    property alias currentIndex: tabs.currentIndex

    implicitWidth: 460
    implicitHeight: tabs.implicitHeight + 10 + Math.max(general.implicitHeight, about.implicitHeight)
    width: 460

    Rectangle {
        anchors.fill: parent
        color: root.palette.window
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TabBar {
            id: tabs
            objectName: "settingsTabs"
            Accessible.name: qsTr("Settings")
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 10
            SettingsTab { text: qsTr("General"); symbol: "gear" }
            SettingsTab { text: qsTr("About"); symbol: "info.circle" }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex
            // Named like their tabs, so a screen reader says which page it is in.
            GeneralSettingsView { id: general; objectName: "generalPage"; Accessible.name: qsTr("General") }
            AboutSettingsView { id: about; objectName: "aboutPage"; Accessible.name: qsTr("About") }
        }
    }

    component SettingsTab: TabButton {
        id: tab
        property string symbol
        Accessible.onPressAction: checked = true
        FocusRing { anchors.margins: 2 }
        contentItem: Row {
            spacing: 6
            SymbolImage {
                anchors.verticalCenter: parent.verticalCenter
                symbol: tab.symbol
                size: 14
                color: tab.palette.buttonText
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: tab.text
                font: tab.font
            }
        }
        leftPadding: 18
        rightPadding: 18
        width: implicitWidth
        implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    }
}
