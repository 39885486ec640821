// The proxy of an object property that the project keeps in its job base
// object (the localization, 25): the setter writes the job base object,
// whose own write records the change and tells it, so a successful setter
// adds no second notice or undo record here.
#pragma once

#include "framework/propobj/object_proxies.h"

template <class P>
class TJobObjectPropertyProxyImp : public TObjectPropertyProxyImp<P> {
 public:
  using TObjectPropertyProxyImp<P>::TObjectPropertyProxyImp;

  HRESULT SetOwner(TMapPropertyObjectImp* object, IPropertyObject* new_object, int32_t) override {
    if (this->setter() == nullptr) return KV_E_REFERENCE_WITHOUT_SETTER;
    // Held across the setter, which may drop the last other reference.
    ComPtr<IPropertyObject> old_object(this->Current(object));
    if (old_object.Get() == new_object) return S_OK;
    const HRESULT hr = (this->Self(object)->*(this->setter()))(new_object);
    return hr == KV_S_NOTIFIED ? S_OK : hr;
  }
};
