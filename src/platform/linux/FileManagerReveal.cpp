/*
 * Sends one asynchronous D-Bus call that asks a file manager to select files, and reports the
 * outcome through a callback. With no files or no bus the callback is queued with false; otherwise
 * a watcher waits for the reply, an error or the timeout and then runs it.
 */
#include "platform/linux/FileManagerReveal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QTimer>

namespace corvella {

FileManagerReveal::FileManagerReveal(QDBusConnection bus) : m_bus(std::move(bus)) {}

void FileManagerReveal::showItems(const QList<QUrl> &files,
                                  std::function<void(bool shown)> done) const
{
    if (files.isEmpty() || !m_bus.isConnected()) {
        // Queued and not called directly, so the caller sees the same order either way: showItems
        // returns first, then `done` runs.
        QTimer::singleShot(0, [done = std::move(done)] { done(false); });
        return;
    }
    QStringList uris;
    // Fully encoded, so that a space travels as %20 and the receiver gets valid URIs.
    for (const QUrl &file : files)
        uris << file.toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The method takes an array of URIs and a startup id string; both arguments must be present
    // for the signature to match.
    call << uris << QString();
    // Lives on the heap because the reply comes after this function has returned. The timeout also
    // ends in `finished`, as an error.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kTimeoutMilliseconds));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, done = std::move(done)] {
                         // The watcher is emitting this very signal, and deleting it at once would
                         // destroy the running lambda with `done` inside it; deletion therefore
                         // waits for the event loop.
                         watcher->deleteLater();
                         done(!watcher->isError());
                     });
}

} // namespace corvella
