#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace corvella {

// The desktop's own folder chooser, through the XDG desktop portal's file chooser: where the
// desktop gives Qt no chooser of its own, Qt's built-in one is a weak stand-in. `open` asks the
// portal; false when there is none to ask (no portal on the bus, or one without a file chooser),
// so that the caller shows Qt's. The answer comes as `chosen`, or not at all when the user
// cancels. Main thread.
class PortalFolderChooser : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit PortalFolderChooser(QObject *parent = nullptr);
    // Asks through another bus than the session's (tests).
    PortalFolderChooser(QDBusConnection bus, QObject *parent = nullptr);

    Q_INVOKABLE bool open(const QUrl &currentFolder, const QString &title);

signals:
    void chosen(const QUrl &folder);
    // The portal took the request and then could not show its chooser.
    void failed();

private slots:
    void responded(uint response, const QVariantMap &results);

private:
    QDBusConnection m_bus;
    QString m_requestPath;
    int m_requests = 0;
};

} // namespace corvella
