// Bytes the allocator has handed out and not taken back, for tests and
// benchmarks that bound what an operation keeps in memory.
#pragma once

#include <malloc.h>

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KV_HEAP_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)  // GCC's spelling; clang before 17 has only __has_feature
#define KV_HEAP_SANITIZED 1
#endif

#ifdef KV_HEAP_SANITIZED
// The sanitizer brings an allocator of its own that mallinfo2 knows nothing
// of; its runtime keeps the count (the header ships with clang only).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace kv {

inline size_t HeapInUse() {
#ifdef KV_HEAP_SANITIZED
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

}  // namespace kv
