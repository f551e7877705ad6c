#include "support/MainThread.h"

#include <QCoreApplication>
#include <QThread>

namespace corvella::MainThread {

void post(std::function<void()> job)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return; // No event loop any more: the application is shutting down.
    QMetaObject::invokeMethod(app, std::move(job), Qt::QueuedConnection);
}

bool isCurrent()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace corvella::MainThread
