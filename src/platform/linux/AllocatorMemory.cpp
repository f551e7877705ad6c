#include "platform/linux/AllocatorMemory.h"

#include <cstdlib> // defines __GLIBC__ with the C library's own headers

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corvella::AllocatorMemory {

#if defined(__GLIBC__)
namespace {
constexpr int kArenas = 2;
} // namespace
#endif

void limitArenas()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, kArenas);
#endif
}

void releaseFree()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace corvella::AllocatorMemory
