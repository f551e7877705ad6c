import QtQuick
import QtQuick.Controls
import Corvella.Ui
import Corvella.App

// The welcome tour's window. Each opening starts the tour afresh; closing it in any way
// remembers that the tour was seen.
ApplicationWindow {
    id: window

    title: qsTr("Welcome to Corvella Record")
    width: tour.width
    height: tour.height
    minimumWidth: tour.width
    maximumWidth: tour.width
    minimumHeight: tour.height
    maximumHeight: tour.height
    color: "#26231f"

    OnboardingView {
        id: tour
        focus: true
        reduceMotion: ViewContext.reduceMotion
        onDismissRequested: window.close()
    }

    onClosing: close => {
        tour.model.complete()
        Shell.windowClosed(window)
    }
}
