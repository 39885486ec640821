#include <atomic>
#include <new>

#include "framework/module/com_object.h"

namespace {

// Holds one lock on the module while anyone besides the object map holds
// it (count 2 or more), so a module whose class objects are only cached
// can still answer that it may unload.
class StandardClassFactory final : public IClassFactory {
 public:
  explicit StandardClassFactory(KvCreatorFn creator) : creator_(creator) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override {
    ULONG n = ++refs_;
    if (n == 2) GetComModule().Lock();
    return n;
  }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 1) GetComModule().Unlock();
    if (n == 0) delete this;
    return n;
  }

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    if (!creator_) return E_UNEXPECTED;
    return creator_(outer, riid, ppv);
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock) GetComModule().Lock();
    else GetComModule().Unlock();
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{0};
  KvCreatorFn creator_;
};

}  // namespace

HRESULT CreateStandardClassFactory(void* instance_creator, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  auto* f = new (std::nothrow) StandardClassFactory(reinterpret_cast<KvCreatorFn>(instance_creator));
  if (!f) return E_OUTOFMEMORY;
  HRESULT hr = f->QueryInterface(riid, ppv);
  if (FAILED(hr)) delete f;
  return hr;
}
