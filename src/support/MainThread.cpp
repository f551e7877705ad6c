#include "support/MainThread.h"

#include <QCoreApplication>
#include <QThread>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVELLA_THREAD_SANITIZER 1
#endif
#endif

#ifdef CORVELLA_THREAD_SANITIZER
// Qt's event queue is locked inside Qt, which ThreadSanitizer does not see: the hand-off is
// declared to it instead, a release when the job is posted and an acquire when it runs.
extern "C" {
void __tsan_acquire(void *address);
void __tsan_release(void *address);
void AnnotateIgnoreWritesBegin(const char *file, int line);
void AnnotateIgnoreWritesEnd(const char *file, int line);
}
#endif

namespace corvella::MainThread {

namespace {
[[maybe_unused]] char s_handOff;
}

void post(std::function<void()> job)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return; // No event loop any more: the application is shutting down.
#ifdef CORVELLA_THREAD_SANITIZER
    __tsan_release(&s_handOff);
    // Qt copies the job into storage of its own here; the main thread reads it only after the
    // acquire below, which the sanitizer cannot tell from the writes alone.
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
    QMetaObject::invokeMethod(
        app,
        [job = std::move(job)] {
            __tsan_acquire(&s_handOff);
            job();
        },
        Qt::QueuedConnection);
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
#else
    QMetaObject::invokeMethod(app, std::move(job), Qt::QueuedConnection);
#endif
}

bool isCurrent()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace corvella::MainThread
