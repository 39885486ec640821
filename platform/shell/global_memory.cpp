#include "platform/shell/global_memory.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/com/memory.h"

namespace {

std::mutex g_mutex;
std::map<const void*, size_t>& Blocks() {
  static std::map<const void*, size_t> blocks;
  return blocks;
}

class BlockOwner final : public IUnknown {
 public:
  explicit BlockOwner(void* block) : block_(block) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = riid == IID_IUnknown ? this : nullptr;
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      {
        std::lock_guard lock(g_mutex);
        Blocks().erase(block_);
      }
      CoTaskMemFree(block_);
      delete this;
    }
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
  void* block_;
};

}  // namespace

namespace kvshell {

HRESULT AllocGlobalMedium(const void* data, size_t size, STGMEDIUM* medium) {
  if (medium == nullptr || (data == nullptr && size != 0)) return E_POINTER;
  void* block = CoTaskMemAlloc(size);
  if (block == nullptr) return E_OUTOFMEMORY;
  if (size != 0) std::memcpy(block, data, size);
  {
    std::lock_guard lock(g_mutex);
    Blocks()[block] = size;
  }
  medium->tymed = TYMED_HGLOBAL;
  medium->hGlobal = block;
  medium->pUnkForRelease = new BlockOwner(block);
  return S_OK;
}

}  // namespace kvshell

size_t GlobalSize(HGLOBAL block) {
  std::lock_guard lock(g_mutex);
  auto it = Blocks().find(block);
  return it == Blocks().end() ? 0 : it->second;
}

void* GlobalLock(HGLOBAL block) { return block; }

BOOL GlobalUnlock(HGLOBAL) { return 0; }
