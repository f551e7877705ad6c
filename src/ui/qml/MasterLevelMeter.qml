import QtQuick
import Corvella.Ui

// The segmented meter of the mix, following the master level while it is on screen.
SegmentedMeter {
    id: root

    implicitHeight: 10
    level: subscription.level
    Accessible.role: Accessible.ProgressBar
    Accessible.name: qsTr("Recording level")
    Accessible.description: accessibleValue

    LevelSubscription {
        id: subscription
        sourceId: "master"
    }
}
