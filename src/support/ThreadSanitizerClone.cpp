// Linked into every program of a ThreadSanitizer build, and only there.
//
// The sanitizer of Clang 14 handles every clone() as a fork: it detaches the calling thread's
// state in the child and attaches it again in the parent. For a vfork-style clone (CLONE_VM), as
// Qt starts every QProcess, the child does that in the parent's own memory and the parent then
// stops on an internal check. Such a child shares the parent's memory and only execs, so it is
// kept out of the sanitizer's books; every other clone still goes through its interceptor.

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" {

int __interceptor_clone(int (*fn)(void *), void *stack, int flags, void *arg, ...);

__attribute__((no_sanitize("thread"))) int clone(int (*fn)(void *), void *stack, int flags,
                                                 void *arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    auto *parentTid = va_arg(rest, pid_t *);
    void *tls = va_arg(rest, void *);
    auto *childTid = va_arg(rest, pid_t *);
    va_end(rest);
    if (!(flags & CLONE_VM))
        return __interceptor_clone(fn, stack, flags, arg, parentTid, tls, childTid);
    using Clone = int (*)(int (*)(void *), void *, int, void *, ...);
    static const auto libcClone = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    return libcClone(fn, stack, flags, arg, parentTid, tls, childTid);
}
}
