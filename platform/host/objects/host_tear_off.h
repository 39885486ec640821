// A face of a host object that answers the interfaces the object's class
// offers (a picture, a position, the stand-in project's maps): made when
// asked for, its own count keeps the object alive, and every other
// interface is asked of the object itself.
#pragma once

#include <atomic>

#include "platform/framework/property_object.h"

template <class... Interfaces>
class THostTearOff : public Interfaces... {
 public:
  explicit THostTearOff(IPropertyObject* object) : object_(object) {}
  virtual ~THostTearOff() = default;

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    const bool own = ((iid == IID_OF(Interfaces) ? (*ppv = static_cast<Interfaces*>(this), true) : false) || ...);
    if (!own) return object_->QueryInterface(iid, ppv);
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
  IPropertyObject* Object() const { return object_.Get(); }

 private:
  ComPtr<IPropertyObject> object_;
  std::atomic<ULONG> refs_{1};
};
