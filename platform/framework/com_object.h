// The small COM object kit of the framework: a root with a reference count
// and a mutex, the interface-table lookup, and a final wrapper that gives a
// class its IUnknown. Module templates (the property-object wrapper among
// them) build on the same root, the way a no-lock object wraps a class.
#pragma once

#include <atomic>
#include <mutex>
#include <new>
#include <utility>

#include "platform/com/com.h"

class TComObjectRoot {
 public:
  TComObjectRoot() = default;
  TComObjectRoot(const TComObjectRoot&) = delete;
  TComObjectRoot& operator=(const TComObjectRoot&) = delete;

  ULONG InternalAddRef() { return static_cast<ULONG>(++com_ref_count_); }
  ULONG InternalRelease() { return static_cast<ULONG>(--com_ref_count_); }
  int32_t RefCount() const { return com_ref_count_; }

  ~TComObjectRoot() { delete mutex_.load(std::memory_order_acquire); }

  // Guards the object's own state; recursive because a change may call back
  // into the same object through a listener. Made on first use: most
  // objects (a job's points) never lock, and a job holds very many.
  void Lock() { Mutex().lock(); }
  void Unlock() { Mutex().unlock(); }
  std::recursive_mutex& Mutex() {
    std::recursive_mutex* m = mutex_.load(std::memory_order_acquire);
    if (m != nullptr) return *m;
    auto* made = new std::recursive_mutex;
    if (mutex_.compare_exchange_strong(m, made, std::memory_order_acq_rel)) return *made;
    delete made;  // another thread made it first
    return *m;
  }

  // Hooks the final wrapper calls: construction that may fail, and the last
  // words before destruction.
  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}

 protected:
  std::atomic<int32_t> com_ref_count_{0};

 private:
  std::atomic<std::recursive_mutex*> mutex_{nullptr};
};

namespace kv {
// Answers the first of the listed interfaces that matches; IUnknown is the
// first one listed.
template <class First, class... Rest, class Self>
HRESULT QueryInterfaceList(Self* self, REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (iid == IID_IUnknown || iid == IID_OF(First)) {
    *ppv = static_cast<First*>(self);
  } else {
    (((*ppv == nullptr && iid == IID_OF(Rest)) ? void(*ppv = static_cast<Rest*>(self)) : void()), ...);
  }
  if (*ppv == nullptr) return E_NOINTERFACE;
  static_cast<First*>(self)->AddRef();
  return S_OK;
}
}  // namespace kv

// The final object over a class T that derives from TComObjectRoot and its
// interfaces and defines InternalQueryInterface. The count says nothing
// about module locks: framework objects keep no module loaded.
template <class T>
class TComObject final : public T {
 public:
  template <class... A>
  explicit TComObject(A&&... args) : T(std::forward<A>(args)...) {}
  ~TComObject() override {
    this->com_ref_count_ = static_cast<int32_t>(0xC0000001u);
    T::FinalRelease();
  }
  ULONG AddRef() override { return this->InternalAddRef(); }
  ULONG Release() override {
    ULONG n = this->InternalRelease();
    if (n == 0) delete this;
    return n;
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return this->InternalQueryInterface(iid, ppv); }

  // A new object with one reference held by *out, or the failure of its
  // final construction (the object is then gone).
  template <class... A>
  static HRESULT Create(TComObject** out, A&&... args) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    auto* p = new (std::nothrow) TComObject(std::forward<A>(args)...);
    if (p == nullptr) return E_OUTOFMEMORY;
    p->InternalAddRef();
    HRESULT hr = p->FinalConstruct();
    if (hr != S_OK) {
      delete p;
      return hr;
    }
    *out = p;
    return S_OK;
  }
};
