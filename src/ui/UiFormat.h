#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvella {

// Small texts the views compute, as functions that tests call directly. QML sees them through
// the `UiFormat` singleton. Main thread.
class UiFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The volume as a percentage, halves rounded away from zero: 0.125 gives "13%".
    Q_INVOKABLE static QString volumeText(float volume);
    // The last path component of a file URL.
    Q_INVOKABLE static QString fileName(const QUrl &url);
};

} // namespace corvella
