/*
 * Puts one process-wide IMalloc object in front of the CoTaskMem functions, so a block from either
 * side can be resized or freed by the other. The object holds no state, and its reference counts
 * are constants, so no number of Release calls destroys it.
 */
#include "platform/com/task_allocator.h"

#include "platform/com/memory.h"

namespace {

class TaskAllocator final : public IMalloc {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_OF(IMalloc)) {
      *ppv = static_cast<IMalloc*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // One allocator for the process, never freed.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  void* Alloc(size_t size) override { return CoTaskMemAlloc(size); }
  void* Realloc(void* p, size_t size) override { return CoTaskMemRealloc(p, size); }
  void Free(void* p) override { CoTaskMemFree(p); }
};

}  // namespace

HRESULT CoGetMalloc(DWORD context, IMalloc** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (context != MEMCTX_TASK) return E_INVALIDARG;
  // A function-local static is initialised once, even when several threads arrive together.
  static TaskAllocator* allocator = new TaskAllocator;  // used from exit handlers too
  *out = allocator;
  return S_OK;
}
