// The task allocator as an interface: memory handed across interfaces
// (item id lists, names), freed by whoever receives it. The same memory as
// CoTaskMemAlloc.
#pragma once

#include <cstddef>

#include "platform/com/com.h"

struct IMalloc : IUnknown {
  virtual void* Alloc(size_t size) = 0;
  virtual void* Realloc(void* p, size_t size) = 0;
  virtual void Free(void* p) = 0;
};
KV_DEFINE_IID(IMalloc, "00000002-0000-0000-C000-000000000046");

// The process's one task allocator; `context` must be 1 (MEMCTX_TASK).
// Releasing it is allowed and changes nothing.
constexpr DWORD MEMCTX_TASK = 1;
HRESULT CoGetMalloc(DWORD context, IMalloc** out);
