// A counting heap for the benchmarks' memory figures: operator new and
// delete replaced, the bytes held and their peak since the last reset kept
// in g_held and g_peak. Included by exactly one file of each executable
// (the replacements are definitions).
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Bytes held through operator new, and the largest value since the last
// reset. Counted with the block's usable size, so that a block counts the
// same when it is freed, whichever form of delete frees it.
namespace {
std::atomic<long long> g_held{0};
std::atomic<long long> g_peak{0};

void note_alloc(void* p) {
  const long long now =
      g_held.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed) +
      static_cast<long long>(malloc_usable_size(p));
  long long peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

// Kept out of line: inlined into the replaced operators, the compiler would
// see operator new's blocks handed to free.
__attribute__((noinline)) void* counted_alloc(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (p) note_alloc(p);
  return p;
}

__attribute__((noinline)) void counted_free(void* p) noexcept {
  if (!p) return;
  g_held.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = counted_alloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = counted_alloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }
