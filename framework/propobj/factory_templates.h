// The layers a property-object class's factory is built from: the COM root
// over the framework's map factory, the variant that creates objects through
// the class's instance creator, and the cached class object that holds the
// module while clients other than the module keep the factory.
//
// A class T provides:
//   static const CLSID& GetObjectCLSID();          its class id
//   static const CategoryMapEntry* GetCategoryMap();
//   using FactoryClass = <its nested factory>;      derived from one of the
//                                                   two templates below, with
//                                                   HRESULT InitFactory()
//   static constexpr bool kOptionsClassWithoutRow  (optional) true for an
//                                                   options class with no
//                                                   object-map row
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <span>
#include <vector>

#include "framework/module/com_module.h"
#include "framework/module/object_map.h"
#include "platform/framework/com_object.h"
#include "platform/framework/map_factory.h"
#include "platform/framework/map_object.h"

namespace kv::propobj {

// The implemented categories of a category map, in map order.
inline std::vector<CATID> ImplementedCategories(const CategoryMapEntry* map) {
  std::vector<CATID> ids;
  for (const CategoryMapEntry* e = map; e != nullptr && e->kind != kCategoryEnd; ++e)
    if (e->kind == kCategoryImplemented && e->catid != nullptr) ids.push_back(*e->catid);
  return ids;
}

}  // namespace kv::propobj

// A factory that makes no objects of its own (options classes). Its count
// starts at 0 and is guarded by the root's mutex; the cached class object
// above it decides what the count means for the module.
template <class T>
class TMapPropertyObjectFactory_Obj_A : public TComObjectRoot, public TMapPropertyObjectFactory {
 public:
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return QueryFactoryInterface(iid, ppv); }

  HRESULT CreateObject(IPropertyObject** out, IUnknown*) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  const CLSID& GetClassId() const override { return T::GetObjectCLSID(); }
  int32_t GetConstantHook() override { return 1400; }
  int32_t PointerHook(void*) override { return 0; }

  std::span<const CATID> GetCategoryMap() const override {
    // Filled on first use and kept: the class's map never changes.
    static const std::vector<CATID> categories = kv::propobj::ImplementedCategories(T::GetCategoryMap());
    return categories;
  }

  // Environment and context notices reach the class's own handlers.
  HRESULT OnEnvironOpen(POExecutionContext* ctx) override { return T::HandleEnvironOpen(ctx); }
  HRESULT OnAnyContextClose(POExecutionContext* ctx) override { return T::HandleAnyContextClose(ctx); }
  HRESULT OnContextCloseOnly(POExecutionContext* ctx) override { return T::HandleContextClose(ctx); }
};

// A factory that creates objects of T through the instance creator its
// class-object creator hands it once.
template <class T>
class TMapPropertyObjectFactory_Obj : public TMapPropertyObjectFactory_Obj_A<T> {
 public:
  void SetInstanceCreator(KvCreatorFn creator) {
    if (instance_creator_ == nullptr) instance_creator_ = creator;
  }
  KvCreatorFn GetInstanceCreator() const { return instance_creator_; }

  HRESULT CreateObject(IPropertyObject** out, IUnknown* owner) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (instance_creator_ == nullptr) return E_UNEXPECTED;
    // The creator answers the object's IUnknown; the framework wants its
    // IPropertyObject, which a separate query gives without assuming the
    // two pointers coincide.
    ComPtr<IUnknown> unknown;
    HRESULT hr = instance_creator_(owner, IID_IUnknown, unknown.AsVoidOut());
    if (hr != S_OK) return hr;
    return unknown->QueryInterface(IID_OF(IPropertyObject), reinterpret_cast<void**>(out));
  }

 private:
  KvCreatorFn instance_creator_ = nullptr;
};

// The class object that holds a class's one factory. The module itself
// keeps `threshold - 1` references (the object map's cache and the
// creator's static one, or only the static one for an options class); every
// count at or above the threshold means a client holds it, and the module
// stays locked while one does.
template <class F>
class CComObjectCached2 final : public F {
 public:
  CComObjectCached2(uint8_t threshold, void* /*unused*/) : threshold_(threshold) {}
  ~CComObjectCached2() override {
    this->com_ref_count_ = 1;
    this->FinalRelease();
  }

  ULONG AddRef() override {
    std::lock_guard lock(count_mutex_);
    ULONG n = this->InternalAddRef();
    if (n == threshold_) GetComModule().Lock();
    return n;
  }
  ULONG Release() override {
    ULONG n;
    {
      std::lock_guard lock(count_mutex_);
      n = this->InternalRelease();
    }
    if (n == 0) {
      delete this;
    } else if (n == static_cast<ULONG>(threshold_) - 1) {
      GetComModule().Unlock();
    }
    return n;
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return this->InternalQueryInterface(iid, ppv); }

  uint8_t Threshold() const { return threshold_; }

 private:
  std::mutex count_mutex_;
  uint8_t threshold_;
};

// Creates and caches the factory of class T: the class-object creator of
// T's object-map row, and the way T reaches its own factory.
template <class T>
class TPropertyObjectFactoryCreator {
 public:
  using Factory = CComObjectCached2<typename T::FactoryClass>;

  static constexpr uint8_t Threshold() {
    if constexpr (requires { T::kOptionsClassWithoutRow; }) return T::kOptionsClassWithoutRow ? 2 : 3;
    return 3;
  }

  // (instance creator, interface id, out): the class's factory, made and
  // initialised on first use. A failed initialisation leaves nothing behind,
  // so the next request initialises again.
  static HRESULT CreateInstance(void* instance_creator, REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    Factory* factory = nullptr;
    {
      // The object map serialises its own first request, but the static
      // getter may run on another thread at the same time: without this
      // lock two factories of one class could be made.
      std::lock_guard lock(State().mutex);
      if (State().factory == nullptr) {
        HRESULT hr = MakeFactory(reinterpret_cast<KvCreatorFn>(instance_creator));
        if (hr != S_OK) return hr;
      }
      factory = State().factory;
    }
    return factory->QueryInterface(iid, out);
  }

  // The class's factory (not add-referenced), made on first use; null when
  // its initialisation fails.
  static IPropertyObjectFactory* GetFactory() {
    if (State().created.load(std::memory_order_acquire)) return State().factory;
    ComPtr<IPropertyObjectFactory> temporary;
    CreateInstance(reinterpret_cast<void*>(InstanceCreatorOfT()), IID_OF(IPropertyObjectFactory),
                   temporary.AsVoidOut());
    return State().factory;
  }

 private:
  struct Statics {
    std::recursive_mutex mutex;  // Init may ask for the class's own factory
    Factory* factory = nullptr;
    std::atomic<bool> created{false};
  };
  static Statics& State() {
    static Statics statics;
    return statics;
  }
  // Made only after the first initialisation succeeded, so it is destroyed
  // (and lets go of the factory) before the framework tables the factory
  // unregisters from at exit.
  static ComPtr<IPropertyObjectFactory>& Keeper() {
    static ComPtr<IPropertyObjectFactory> keeper;
    return keeper;
  }

  static KvCreatorFn InstanceCreatorOfT() {
    if constexpr (requires { &T::CreateInstance; }) return &T::CreateInstance;
    return nullptr;
  }

  static HRESULT MakeFactory(KvCreatorFn instance_creator) {
    auto* f = new (std::nothrow) Factory(Threshold(), nullptr);
    if (f == nullptr) return E_OUTOFMEMORY;
    State().factory = f;
    if constexpr (requires { f->SetInstanceCreator(instance_creator); }) f->SetInstanceCreator(instance_creator);
    // Initialised under a reference of its own that locks nothing.
    f->InternalAddRef();
    HRESULT hr = f->InitFactory();
    f->InternalRelease();
    if (hr != S_OK) {
      delete f;
      State().factory = nullptr;
      State().created.store(false, std::memory_order_release);
      return hr;
    }
    State().created.store(true, std::memory_order_release);
    Keeper() = f;
    return S_OK;
  }
};

// The static factory getter of a class.
template <class T>
IPropertyObjectFactory* GetFactory() {
  return TPropertyObjectFactoryCreator<T>::GetFactory();
}
