#pragma once

#include <QDBusConnection>
#include <QList>
#include <QUrl>

namespace corvella {

// Asks the desktop's file manager to show files selected, through the freedesktop
// org.freedesktop.FileManager1.ShowItems call. Main thread.
class FileManagerReveal {
public:
    static constexpr int kTimeoutMilliseconds = 5000;

    explicit FileManagerReveal(QDBusConnection bus = QDBusConnection::sessionBus());

    // True when a file manager accepted the call.
    bool showItems(const QList<QUrl> &files) const;

private:
    QDBusConnection m_bus;
};

} // namespace corvella
