#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QJSEngine;
class QQmlEngine;

namespace corvella {

// Opens windows by identifier ("main", "help", "onboarding") for the views. The application
// shell installs the handler that knows the windows; before that, and for identifiers it does
// not know, opening does nothing. Main thread.
class WindowNavigator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using Handler = std::function<void(const QString &identifier)>;

    static WindowNavigator &shared();
    static WindowNavigator *create(QQmlEngine *, QJSEngine *);

    void setHandler(Handler handler);
    Q_INVOKABLE void openWindow(const QString &identifier);

private:
    // Private, so that QML takes the shared instance through create() instead of making one.
    WindowNavigator() = default;
    Handler m_handler;
};

} // namespace corvella
