// Reference counting and QueryInterface for the small objects this shell
// hands out.
#pragma once

#include <atomic>

#include "platform/com/com.h"

namespace kvshell {

template <class First, class... More>
class ComObject : public First, public More... {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_OF(First)) {
      *ppv = static_cast<First*>(this);
    } else {
      (void)((riid == IID_OF(More) && (*ppv = static_cast<More*>(this)) != nullptr) || ...);
    }
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// Hands a new object's one reference out through `ppv` as `riid`.
template <class T>
HRESULT HandOut(T* object, REFIID riid, void** ppv) {
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

}  // namespace kvshell
