import QtQuick
import Corvella.Ui

// The segmented meter of the mix, following the master level while it is on screen; dark
// again, held peak and all, once the recording ends.
SegmentedMeter {
    id: root

    property bool recording: false
    onRecordingChanged: {
        if (!recording)
            clear()
    }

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
