import QtQuick
import Corvella.Ui

// The thin bar of the mix for the tray panel.
LevelMeterView {
    level: subscription.level

    LevelSubscription {
        id: subscription
        sourceId: "master"
    }
}
