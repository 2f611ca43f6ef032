/*
 * Wraps glibc's allocation functions so that a block's usable size is added to a per-thread total
 * when taken and subtracted when freed. A scope object restarts the thread's peak at the current
 * total and later reports how far it rose. Under AddressSanitizer the wrappers are compiled out
 * and the rise reads 0, so callers check CountingAllocations() first.
 */
#include "Allocations.h"

#include <cstddef>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define QUELLMOOR_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUELLMOOR_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef QUELLMOOR_COUNT_ALLOCATIONS
#define QUELLMOOR_COUNT_ALLOCATIONS 1
#endif

namespace {

// This thread's live bytes (negative after freeing what was taken before counting began) and
// their peak; thread_local in the executable needs no allocation of its own.
thread_local std::int64_t live = 0;
thread_local std::int64_t peak = 0;

}  // namespace

#if QUELLMOOR_COUNT_ALLOCATIONS

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

// Counts the usable size, not the requested one, because free() gets only a pointer and must
// subtract the same amount.
void* Taken(void* p) {
  if (p != nullptr) {
    live += static_cast<std::int64_t>(malloc_usable_size(p));
    if (live > peak) peak = live;
  }
  return p;
}

void Given(void* p) {
  if (p != nullptr) live -= static_cast<std::int64_t>(malloc_usable_size(p));
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return Taken(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) { return Taken(__libc_calloc(count, size)); }
void* realloc(void* p, std::size_t size) {
  // Subtracted first, since p's size cannot be asked once realloc has released it.
  Given(p);
  void* q = __libc_realloc(p, size);
  if (q == nullptr && size != 0) Taken(p);  // failed: p is still held
  return Taken(q);
}
void free(void* p) {
  Given(p);
  __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size) {
  return Taken(__libc_memalign(alignment, size));
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return Taken(__libc_memalign(alignment, size));
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return 12;  // ENOMEM
  *out = Taken(p);
  return 0;
}

}  // extern "C"

#endif

namespace quellmoor::picture::testing {

bool CountingAllocations() { return QUELLMOOR_COUNT_ALLOCATIONS != 0; }

// Scopes on one thread must not nest, as each restarts the shared peak. With live at 1000, taking
// 300 and freeing it leaves Bytes() at 300.
AllocationPeak::AllocationPeak() : start_(live) { peak = live; }
AllocationPeak::~AllocationPeak() = default;
std::int64_t AllocationPeak::Bytes() const { return peak - start_; }

}  // namespace quellmoor::picture::testing
