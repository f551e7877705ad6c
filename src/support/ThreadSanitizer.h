#pragma once

// Hand-offs through uninstrumented Qt (its event queue, its thread pool) are locked inside Qt,
// where ThreadSanitizer does not see them. They are declared to it here instead: a release by the
// thread that hands work over, an acquire by the thread that runs it. Nothing in other builds.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVELLA_THREAD_SANITIZER 1
#endif
#endif

#ifdef CORVELLA_THREAD_SANITIZER
extern "C" {
void __tsan_acquire(void *address);
void __tsan_release(void *address);
void AnnotateIgnoreWritesBegin(const char *file, int line);
void AnnotateIgnoreWritesEnd(const char *file, int line);
}
#endif

namespace corvella::ThreadSanitizer {

inline void release([[maybe_unused]] void *handOff)
{
#ifdef CORVELLA_THREAD_SANITIZER
    __tsan_release(handOff);
#endif
}

inline void acquire([[maybe_unused]] void *handOff)
{
#ifdef CORVELLA_THREAD_SANITIZER
    __tsan_acquire(handOff);
#endif
}

// Writes made by the current thread while it lives are not checked: for storage that Qt fills
// inside a hand-off and that the other side reads only after its acquire.
class IgnoreWrites {
public:
    IgnoreWrites()
    {
#ifdef CORVELLA_THREAD_SANITIZER
        AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
#endif
    }
    ~IgnoreWrites()
    {
#ifdef CORVELLA_THREAD_SANITIZER
        AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
#endif
    }
    IgnoreWrites(const IgnoreWrites &) = delete;
    IgnoreWrites &operator=(const IgnoreWrites &) = delete;
};

} // namespace corvella::ThreadSanitizer
