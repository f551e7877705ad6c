import QtQuick
import QtQuick.Controls
import Corvella.Ui
import Corvella.App

// The menus of the main window; each menu is one Menu below.
MenuBar {
    id: bar

    // Screen readers get the titles without the mnemonic marks the keyboard uses: "&File" is
    // "File", "&&" one "&".
    function spoken(text) {
        return text.replace(/&(&?)/g, "$1")
    }

    delegate: MenuBarItem {
        Accessible.name: bar.spoken(text)
    }

    Menu {
        title: qsTr("&File")
        delegate: MenuItem {
            Accessible.name: bar.spoken(text)
        }

        Action {
            text: Shell.recordingCommandText
            shortcut: "Ctrl+R"
            onTriggered: Shell.toggleRecording()
        }
        MenuSeparator {}
        Action {
            text: qsTr("Settings…")
            shortcut: "Ctrl+,"
            onTriggered: Shell.openWindow("settings")
        }
        Action {
            text: qsTr("Check for Updates…")
            enabled: Updater.service ? Updater.service.canCheckForUpdates : false
            onTriggered: Updater.service.checkForUpdates()
        }
        MenuSeparator {}
        Action {
            text: qsTr("&Quit")
            shortcut: StandardKey.Quit
            onTriggered: Shell.requestQuit()
        }
    }
    Menu {
        title: qsTr("&Help")
        delegate: MenuItem {
            Accessible.name: bar.spoken(text)
        }

        Action {
            text: qsTr("Corvella Record Help")
            shortcut: "Ctrl+?"
            onTriggered: Shell.openWindow("help")
        }
        Action {
            text: qsTr("Welcome Tour…")
            onTriggered: Shell.openWindow("onboarding")
        }
        MenuSeparator {}
        Action {
            text: qsTr("About Corvella Record")
            onTriggered: Shell.openAbout()
        }
    }
}
