// A face of a host object that answers one interface the object's class
// offers (a picture, a position, the stand-in project's maps): made when
// asked for, its own count keeps the object alive, and every other
// interface is asked of the object itself.
#pragma once

#include <atomic>

#include "platform/framework/property_object.h"

template <class Interface>
class THostTearOff : public Interface {
 public:
  explicit THostTearOff(IPropertyObject* object) : object_(object) {}
  virtual ~THostTearOff() = default;

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_OF(Interface)) {
      *ppv = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    return object_->QueryInterface(iid, ppv);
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
