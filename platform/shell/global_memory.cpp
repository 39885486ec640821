/*
 * Copies a caller's bytes into a fresh movable global block and describes it in a medium, which is
 * written only once the allocation has succeeded.
 */
#include "platform/shell/global_memory.h"

#include <cstring>

namespace kvshell {

HRESULT AllocGlobalMedium(const void* data, size_t size, STGMEDIUM* medium) {
  if (medium == nullptr || (data == nullptr && size != 0)) return E_POINTER;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (block == nullptr) return E_OUTOFMEMORY;
  if (size != 0) {
    std::memcpy(GlobalLock(block), data, size);
    GlobalUnlock(block);
  }
  medium->tymed = TYMED_HGLOBAL;
  medium->hGlobal = block;
  medium->pUnkForRelease = nullptr;
  return S_OK;
}

}  // namespace kvshell
