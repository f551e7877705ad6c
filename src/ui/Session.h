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
// views. QML sees it as the `Session` singleton. Main thread.
class Session : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(corvella::AppState *appState READ appState NOTIFY changed)
    Q_PROPERTY(corvella::RecordingTimer *timer READ timer NOTIFY changed)

public:
    static Session &shared();
    static Session *create(QQmlEngine *, QJSEngine *);

    void install(AppState *appState, RecordingTimer *timer, Settings *settings);

    AppState *appState() const { return m_appState; }
    RecordingTimer *timer() const { return m_timer; }
    Settings *settings() const { return m_settings; }

signals:
    void changed();

private:
    using QObject::QObject;
    QPointer<AppState> m_appState;
    QPointer<RecordingTimer> m_timer;
    Settings *m_settings = nullptr;
};

} // namespace corvella
