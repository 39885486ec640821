// The COM object of one property object of class T, its instance creator,
// and what a class adds to its declaration to fill an object-map row.
//
// T derives from TComObjectRoot and TMapPropertyObject (or
// TMapPropertyObjectImp), answers InternalQueryInterface (adding a
// reference, IPropertyObject first) and declares what the factory templates
// ask of it.
#pragma once

#include <exception>
#include <new>
#include <type_traits>

#include "framework/propobj/factory_templates.h"

template <class T>
class CComPropertyObject final : public T, public IKorvelToolsClassCategory {
  static_assert(std::is_base_of_v<TComObjectRoot, T> && std::is_base_of_v<TMapPropertyObjectImp, T>);

 public:
  // The owner is set while the object is built, before its final
  // construction runs.
  explicit CComPropertyObject(IUnknown* owner) {
    if (owner == nullptr) return;
    ComPtr<IPropertyObject> owner_object;
    owner->QueryInterface(IID_OF(IPropertyObject), owner_object.AsVoidOut());
    if (owner_object) this->TMapPropertyObjectImp::SetOwner(owner_object.Get());
  }
  // Property objects keep no module loaded, so nothing here touches the
  // module's lock count. The large negative count keeps a stray AddRef and
  // Release during the last words from deleting the object a second time.
  ~CComPropertyObject() override {
    this->com_ref_count_ = static_cast<int32_t>(0xC0000001u);
    if constexpr (requires(T& t) { t.FinalRelease(); }) T::FinalRelease();
    // The object lets go of its links while it is still whole.
    this->TMapPropertyObjectImp::FinalRelease();
  }

  ULONG AddRef() override { return this->InternalAddRef(); }
  ULONG Release() override {
    ULONG n = this->InternalRelease();
    if (n == 0) delete this;
    return n;
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv != nullptr && iid == IID_OF(IKorvelToolsClassCategory)) {
      *ppv = static_cast<IKorvelToolsClassCategory*>(this);
      AddRef();
      return S_OK;
    }
    return this->InternalQueryInterface(iid, ppv);
  }

  IPropertyObjectFactory* GetMapFactory() override { return GetFactory<T>(); }

  // IKorvelToolsClassCategory, from the class's category map.
  HRESULT EnumCategories(uint32_t index, CATID* out) override {
    if (out == nullptr) return E_POINTER;
    auto ids = kv::propobj::ImplementedCategories(T::GetCategoryMap());
    if (index >= ids.size()) return S_FALSE;
    *out = ids[index];
    return S_OK;
  }
  HRESULT IsOfCategory(REFGUID catid) override {
    for (const CATID& id : kv::propobj::ImplementedCategories(T::GetCategoryMap()))
      if (id == catid) return S_OK;
    return S_FALSE;
  }

  // T's final construction (the framework's, through T's when T has one).
  HRESULT RunFinalConstruct() {
    HRESULT hr;
    if constexpr (requires(T& t) { t.FinalConstruct(); })
      hr = T::FinalConstruct();
    else
      hr = this->TMapPropertyObjectImp::FinalConstruct();
    if (hr == S_OK) hr = SecondFinalConstruct();
    return hr;
  }

 private:
  static HRESULT SecondFinalConstruct() { return S_OK; }
};

// The instance creator of T: (owner or null, interface id, out).
template <class T>
HRESULT CreatePropertyObjectInstance(void* owner, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CComPropertyObject<T>* object = nullptr;
  try {
    object = new (std::nothrow) CComPropertyObject<T>(static_cast<IUnknown*>(owner));
  } catch (const std::exception&) {
    object = nullptr;  // a throwing constructor counts as a failed allocation
  }
  if (object == nullptr) return E_OUTOFMEMORY;
  object->InternalAddRef();
  HRESULT hr = object->RunFinalConstruct();
  object->InternalRelease();
  if (hr == S_OK) hr = object->QueryInterface(iid, out);
  if (hr != S_OK) {
    // Also when the final construction answered S_FALSE: only S_OK makes an
    // object. An owner's link to it goes with it.
    delete object;
    *out = nullptr;
  }
  return hr;
}

// What a property-object class with an object-map row adds to its
// declaration (besides its registry script id and category map).
template <class T>
class CPropertyObjectCoClass {
 public:
  static HRESULT CreateClassObject(void* instance_creator, REFIID iid, void** out) {
    return TPropertyObjectFactoryCreator<T>::CreateInstance(instance_creator, iid, out);
  }
  static HRESULT CreateInstance(void* owner, REFIID iid, void** out) {
    return CreatePropertyObjectInstance<T>(owner, iid, out);
  }
  static const char16_t* GetObjectDescription() { return nullptr; }
  static void ObjectMain(bool) {}
};
