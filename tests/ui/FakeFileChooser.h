#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVariantMap>

namespace corvella::test {

// The portal's file chooser: takes one request and answers it on its request object, as
// xdg-desktop-portal does once the user has chosen.
class FakeFileChooser : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

public:
    uint response = 0;
    QStringList uris;
    QString title;
    QVariantMap options;

public slots:
    QDBusObjectPath OpenFile(const QString &, const QString &givenTitle,
                             const QVariantMap &givenOptions)
    {
        title = givenTitle;
        options = givenOptions;
        QString sender = message().service().mid(1);
        sender.replace('.', '_');
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, givenOptions.value("handle_token").toString());
        QDBusConnection bus = connection();
        QTimer::singleShot(50, [bus, path, r = response, u = uris]() mutable {
            QDBusMessage signal =
                QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
            signal << r << QVariantMap{{"uris", u}};
            bus.send(signal);
        });
        return QDBusObjectPath(path);
    }
};

// The desktop portal with that file chooser, on the bus at `address`, answering from a thread of
// its own as from a process of its own: a caller waits for the reply on its own thread.
class FakePortal {
public:
    explicit FakePortal(const QString &address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("fake-portal")))
    {
        m_thread.start();
        chooser.moveToThread(&m_thread);
        registered = m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                          &chooser, QDBusConnection::ExportAllSlots) &&
                     m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~FakePortal()
    {
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        m_thread.quit();
        m_thread.wait();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }
    FakePortal(const FakePortal &) = delete;
    FakePortal &operator=(const FakePortal &) = delete;

    FakeFileChooser chooser;
    bool registered = false;

private:
    QDBusConnection m_bus;
    QThread m_thread;
};

} // namespace corvella::test
