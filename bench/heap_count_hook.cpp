// The benchmark program's allocation hook: the C allocator's entry points, interposed by the
// program, count each allocation and hand it to the C library's own allocator. Every library of
// the process (the DTM libraries loaded at run time, libxml2, the C++ runtime) allocates through
// them.
#include <cstddef>
#include <cstdint>
#include <atomic>
#include <cerrno>

#include "road_counters.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define XT_BENCH_NO_HEAP_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define XT_BENCH_NO_HEAP_HOOK 1
#endif
#endif

namespace {
std::atomic<std::uint64_t> gAllocations{0};
std::atomic<std::uint64_t> gFrees{0};
}  // namespace

std::uint64_t xt::bench::HeapAllocations() { return gAllocations.load(std::memory_order_relaxed); }
std::int64_t xt::bench::HeapBlocksHeld() {
    return static_cast<std::int64_t>(gAllocations.load(std::memory_order_relaxed)) -
           static_cast<std::int64_t>(gFrees.load(std::memory_order_relaxed));
}

#ifndef XT_BENCH_NO_HEAP_HOOK
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

namespace {
inline void Count() { gAllocations.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

void* malloc(std::size_t size) {
    Count();
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
    Count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
    Count();
    if (p) gFrees.fetch_add(1, std::memory_order_relaxed);  // the old block goes, a new one comes
    return __libc_realloc(p, size);
}
void free(void* p) {
    if (p) gFrees.fetch_add(1, std::memory_order_relaxed);
    __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    Count();
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
}
#endif
