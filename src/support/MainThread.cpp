#include "support/MainThread.h"

#include "support/ThreadSanitizer.h"

#include <QCoreApplication>
#include <QThread>

namespace corvella::MainThread {

namespace {
char s_handOff;
}

void post(std::function<void()> job)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return; // No event loop any more: the application is shutting down.
    ThreadSanitizer::release(&s_handOff);
    // Qt copies the job into storage of its own here; the main thread reads it only after the
    // acquire below, which the sanitizer cannot tell from the writes alone.
    ThreadSanitizer::IgnoreWrites whileQtStoresTheJob;
    QMetaObject::invokeMethod(
        app,
        [job = std::move(job)] {
            ThreadSanitizer::acquire(&s_handOff);
            job();
        },
        Qt::QueuedConnection);
}

bool isCurrent()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace corvella::MainThread
