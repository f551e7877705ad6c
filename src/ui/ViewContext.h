#pragma once

#include "session/AppState.h"
#include "session/RecordingTimer.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace corvella {

class Settings;

// What every view reads its state from: the application state, the recording timer and the
// settings. The shell installs the shared instances; tests install their own before creating
// views. QML sees it as the `ViewContext` singleton. Main thread.
class ViewContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Plain objects for QML, which reads their properties through their own meta-objects.
    Q_PROPERTY(QObject *appState READ appStateObject NOTIFY changed)
    Q_PROPERTY(QObject *timer READ timerObject NOTIFY changed)
    // The desktop asks for less motion: pulses and demo animations hold still.
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

public:
    static ViewContext &shared();
    static ViewContext *create(QQmlEngine *, QJSEngine *);

    void install(AppState *appState, RecordingTimer *timer, Settings *settings);

    AppState *appState() const { return m_appState; }
    RecordingTimer *timer() const { return m_timer; }
    Settings *settings() const { return m_settings; }
    QObject *appStateObject() const { return m_appState.data(); }
    QObject *timerObject() const { return m_timer.data(); }
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduce);

signals:
    void changed();
    void reduceMotionChanged();

private:
    // Private, so that QML takes the shared instance through create() instead of making one.
    ViewContext() = default;
    QPointer<AppState> m_appState;
    QPointer<RecordingTimer> m_timer;
    Settings *m_settings = nullptr;
    bool m_reduceMotion = false;
};

} // namespace corvella
