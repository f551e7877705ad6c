#include "platform/linux/FileManagerReveal.h"

#include <QDBusMessage>
#include <QStringList>

namespace corvella {

FileManagerReveal::FileManagerReveal(QDBusConnection bus) : m_bus(std::move(bus)) {}

bool FileManagerReveal::showItems(const QList<QUrl> &files) const
{
    if (files.isEmpty() || !m_bus.isConnected())
        return false;
    QStringList uris;
    for (const QUrl &file : files)
        uris << file.toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kTimeoutMilliseconds);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace corvella
