import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvella.Ui

// The About tab: what the application is, its version, and where to find it and its support.
Pane {
    id: root

    readonly property color secondaryText: Qt.rgba(palette.windowText.r, palette.windowText.g,
                                                    palette.windowText.b, 0.62)

    padding: 32

    ColumnLayout {
        width: root.availableWidth
        spacing: 12

        SymbolImage {
            Layout.alignment: Qt.AlignHCenter
            symbol: "waveform.circle.fill"
            size: 56
            color: Theme.accent
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Corvella Record")
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
        Label {
            objectName: "versionText"
            Layout.alignment: Qt.AlignHCenter
            text: VersionText.aboutText
            color: root.secondaryText
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Record any audio on your Mac.")
            font.pixelSize: Theme.calloutSize
            color: root.secondaryText
        }
        LinkText {
            objectName: "productPageLink"
            title: ProductSettings.productPageTitle
            url: ProductSettings.productPageURL
        }
        LinkText {
            objectName: "supportLink"
            title: ProductSettings.supportAddress
            url: ProductSettings.supportMailURL
        }
    }

    component LinkText: Label {
        id: link
        property string title
        property url url
        Layout.alignment: Qt.AlignHCenter
        text: title
        font.pixelSize: Theme.calloutSize
        font.underline: linkHover.hovered
        color: Theme.accent
        activeFocusOnTab: true
        Accessible.role: Accessible.Link
        Accessible.name: title
        Accessible.focusable: true
        Accessible.onPressAction: Qt.openUrlExternally(link.url)
        Keys.onReturnPressed: Qt.openUrlExternally(link.url)
        Keys.onEnterPressed: Qt.openUrlExternally(link.url)
        Keys.onSpacePressed: Qt.openUrlExternally(link.url)
        HoverHandler { id: linkHover; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: Qt.openUrlExternally(link.url) }
        FocusRing { radius: 4 }
    }
}
