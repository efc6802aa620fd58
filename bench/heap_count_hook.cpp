// The benchmark program's allocation hook: the C allocator's entry points, interposed by the
// program, count each allocation and free, and the bytes of the blocks held, and hand each call to
// the C library's own allocator. Every library of the process (the DTM libraries loaded at run
// time, libxml2, the C++ runtime) allocates through them. The bytes are the usable sizes of the
// blocks: what the program holds, apart from what the allocator keeps of freed blocks.
#include <malloc.h>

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
std::atomic<std::int64_t> gBytesHeld{0};
}  // namespace

std::uint64_t xt::bench::HeapAllocations() { return gAllocations.load(std::memory_order_relaxed); }
std::int64_t xt::bench::HeapBlocksHeld() {
    return static_cast<std::int64_t>(gAllocations.load(std::memory_order_relaxed)) -
           static_cast<std::int64_t>(gFrees.load(std::memory_order_relaxed));
}
std::int64_t xt::bench::HeapBytesHeld() { return gBytesHeld.load(std::memory_order_relaxed); }

#ifndef XT_BENCH_NO_HEAP_HOOK
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

namespace {
// A block the allocator gave (none for null): counted with its usable size.
inline void* Held(void* p) {
    if (p) {
        gAllocations.fetch_add(1, std::memory_order_relaxed);
        gBytesHeld.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    }
    return p;
}
// A block about to go back to the allocator.
inline void Released(void* p) {
    if (!p) return;
    gFrees.fetch_add(1, std::memory_order_relaxed);
    gBytesHeld.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}
}  // namespace

void* malloc(std::size_t size) { return Held(__libc_malloc(size)); }
void* calloc(std::size_t n, std::size_t size) { return Held(__libc_calloc(n, size)); }
void* realloc(void* p, std::size_t size) {
    // The old block goes and a new one comes; a failed realloc keeps the old block.
    const std::size_t old = p ? malloc_usable_size(p) : 0;
    void* moved = __libc_realloc(p, size);
    if (!moved && size != 0) return nullptr;
    if (p) {
        gFrees.fetch_add(1, std::memory_order_relaxed);
        gBytesHeld.fetch_sub(static_cast<std::int64_t>(old), std::memory_order_relaxed);
    }
    return Held(moved);
}
void free(void* p) {
    Released(p);
    __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size) { return Held(__libc_memalign(alignment, size)); }
void* aligned_alloc(std::size_t alignment, std::size_t size) { return Held(__libc_memalign(alignment, size)); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = Held(__libc_memalign(alignment, size));
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
}
#endif
