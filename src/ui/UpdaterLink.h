#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace corvella {

// How the views reach the shell's update service, which lives above them: the shell installs
// it here, tests install their own object with the same properties (`canCheckForUpdates`,
// `checkForUpdates()`). QML sees it as the `Updater` singleton. Main thread.
class UpdaterLink : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Updater)
    QML_SINGLETON
    Q_PROPERTY(QObject *service READ service NOTIFY serviceChanged)

public:
    static UpdaterLink &shared();
    static UpdaterLink *create(QQmlEngine *, QJSEngine *);

    void install(QObject *service);
    QObject *service() const { return m_service; }

signals:
    void serviceChanged();

private:
    // Only `shared()` makes one; QML must not construct a second.
    UpdaterLink() = default;
    QPointer<QObject> m_service;
};

} // namespace corvella
