#pragma once

#include <QDBusConnection>
#include <QList>
#include <QUrl>

#include <functional>

namespace corvella {

// Asks the desktop's file manager to show files selected, through the freedesktop
// org.freedesktop.FileManager1.ShowItems call, without waiting for it: a file manager that is
// slow to start never holds up the interface. Main thread.
class FileManagerReveal {
public:
    static constexpr int kTimeoutMilliseconds = 5000;

    explicit FileManagerReveal(QDBusConnection bus = QDBusConnection::sessionBus());

    // Calls `done` from the event loop with true when a file manager accepted the call.
    void showItems(const QList<QUrl> &files, std::function<void(bool shown)> done) const;

private:
    QDBusConnection m_bus;
};

} // namespace corvella
