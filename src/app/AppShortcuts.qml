import QtQuick
import Corvella.App

// The menu commands' shortcuts in every window of the application. While the main window has
// focus its menus hold them (and show them); two holders would make each one ambiguous.
QtObject {
    id: root

    readonly property bool active: !Shell.mainWindowFocused

    property list<QtObject> shortcuts: [
        Shortcut {
            sequence: "Ctrl+R"
            context: Qt.ApplicationShortcut
            enabled: root.active
            onActivated: Shell.toggleRecording()
        },
        Shortcut {
            sequence: "Ctrl+,"
            context: Qt.ApplicationShortcut
            enabled: root.active
            onActivated: Shell.openWindow("settings")
        },
        Shortcut {
            sequence: StandardKey.Quit
            context: Qt.ApplicationShortcut
            enabled: root.active
            onActivated: Shell.requestQuit()
        },
        Shortcut {
            sequence: "Ctrl+?"
            context: Qt.ApplicationShortcut
            enabled: root.active
            onActivated: Shell.openWindow("help")
        }
    ]
}
