#include "platform/linux/FileManagerReveal.h"
#include "support/PrivateSessionBus.h"
#include "support/ThreadSanitizer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QStandardPaths>
#include <QThread>

#include <memory>
#include <optional>

using namespace corvella;

namespace {

// Stands in for the desktop's file manager on a private bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown() const
    {
        QMutexLocker locker(&m_lock);
        return m_shown;
    }

public slots:
    Q_SCRIPTABLE void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        QMutexLocker locker(&m_lock);
        m_shown += uris;
    }

private:
    mutable QMutex m_lock;
    QStringList m_shown;
};

// What the reveal said, once it said it.
std::optional<bool> revealed(const QDBusConnection &bus, const QList<QUrl> &files)
{
    std::optional<bool> shown;
    FileManagerReveal(bus).showItems(files, [&shown](bool result) { shown = result; });
    QDeadlineTimer deadline(20000);
    while (!shown && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return shown;
}

} // namespace

TEST(FileManagerReveal, AsksTheFileManagerOnTheBusToShowTheFiles)
{
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    test::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());

    const QList<QUrl> files{QUrl::fromLocalFile("/tmp/Recording 2026-01-02 at 10.00.00.m4a")};
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), "reveal-client");
    ASSERT_TRUE(client.isConnected());
    EXPECT_EQ(revealed(client, files), false) << "no file manager yet";

    // The file manager answers from a thread of its own, as another process would. It is made
    // before the thread starts, so the thread sees it whole.
    auto manager = std::make_unique<FakeFileManager>();
    QThread thread;
    // Qt joins the thread in wait() out of the sanitizer's sight: its end is declared to it.
    QObject::connect(&thread, &QThread::finished, [&thread] { ThreadSanitizer::release(&thread); });
    thread.start();
    manager->moveToThread(&thread);
    QDBusConnection server = QDBusConnection::connectToBus(bus.address(), "reveal-server");
    ASSERT_TRUE(server.registerService("org.freedesktop.FileManager1"));
    ASSERT_TRUE(server.registerObject("/org/freedesktop/FileManager1", manager.get(),
                                      QDBusConnection::ExportScriptableSlots));

    EXPECT_EQ(revealed(client, files), true);
    EXPECT_EQ(manager->shown(),
              QStringList{"file:///tmp/Recording%202026-01-02%20at%2010.00.00.m4a"});

    server.unregisterObject("/org/freedesktop/FileManager1");
    thread.quit();
    thread.wait();
    ThreadSanitizer::acquire(&thread);
    // Gone before its connection: the connection's thread would otherwise still look at it while
    // the connection is torn down.
    manager.reset();
    QDBusConnection::disconnectFromBus("reveal-server");
    QDBusConnection::disconnectFromBus("reveal-client");
}

#include "FileManagerRevealTest.moc"
