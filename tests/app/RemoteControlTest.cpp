#include "app/RemoteControl.h"
#include "support/PrivateSessionBus.h"
#include "support/ThreadSanitizer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

using namespace corvella;

TEST(RemoteControl, PicksTheTokenTheWindowingSystemUnderstands)
{
    const QVariantMap both{{"activation-token", "wayland-token"},
                           {"desktop-startup-id", "x11-id_TIME5"}};
    struct Case {
        QVariantMap data;
        QString platform;
        QString token;
    };
    const Case cases[] = {
        {both, "wayland", "wayland-token"},
        {both, "xcb", "x11-id_TIME5"},
        {{{"desktop-startup-id", "x11-id_TIME5"}}, "wayland", ""},
        {{{"activation-token", "wayland-token"}}, "xcb", ""},
        {{}, "xcb", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RemoteControl::activationToken(c.data, c.platform), c.token)
            << c.platform.toStdString();
}

TEST(RemoteControl, ALaterLaunchHandsItsActivationTokenToTheRunningOne)
{
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    test::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());

    // The running recorder answers from a thread of its own, as another process would: the
    // later launch waits for the answer.
    // Everything it uses is made before the thread starts, so the thread sees it whole.
    RemoteControl running;
    std::mutex mutex;
    std::optional<QString> received;
    QObject::connect(
        &running, &RemoteControl::activateRequested, &running,
        [&](const QString &token) {
            std::lock_guard lock(mutex);
            received = token;
        },
        Qt::DirectConnection);
    QThread thread;
    // Qt joins the thread in wait() out of the sanitizer's sight: its end is declared to it.
    QObject::connect(&thread, &QThread::finished, [&thread] { ThreadSanitizer::release(&thread); });
    thread.start();
    running.moveToThread(&thread);
    QDBusConnection first = QDBusConnection::connectToBus(bus.address(), "remote-first");
    ASSERT_EQ(running.claim(first, RecordingVerb::none, {"CorvellaRecord"}),
              RemoteControl::Claim::owner);

    RemoteControl later;
    QDBusConnection second = QDBusConnection::connectToBus(bus.address(), "remote-second");
    EXPECT_EQ(later.claim(second, RecordingVerb::none, {"CorvellaRecord"},
                          {{"activation-token", "wayland-token"},
                           {"desktop-startup-id", "launch-7_TIME42"}}),
              RemoteControl::Claim::handedOver);

    QDeadlineTimer deadline(20000);
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (received || deadline.hasExpired())
                break;
        }
        QThread::msleep(20);
    }
    // Without a window system here the platform is not Wayland: the startup id counts.
    EXPECT_EQ(received, QString("launch-7_TIME42"));

    // Only the thread an object lives in can give it away: the answering thread hands the
    // running recorder back before it ends, so it is destroyed where it now lives.
    QThread *const mainThread = QCoreApplication::instance()->thread();
    ThreadSanitizer::release(&running);
    {
        // Qt stores the call where the thread reads it after its acquire.
        ThreadSanitizer::IgnoreWrites whileQtStoresTheCall;
        QMetaObject::invokeMethod(
            &running,
            [&running, mainThread] {
                ThreadSanitizer::acquire(&running);
                running.moveToThread(mainThread);
            },
            Qt::BlockingQueuedConnection);
    }
    thread.quit();
    thread.wait();
    ThreadSanitizer::acquire(&thread);
    QDBusConnection::disconnectFromBus("remote-second");
    QDBusConnection::disconnectFromBus("remote-first");
}
