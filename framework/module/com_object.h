// Objects of the module's plain classes (commands, engines, filters,
// sessions, views). A class derives from CComObjectRoot and its interfaces
// and answers InternalQueryInterface (no AddRef); the wrappers below give it
// its reference count. A live object holds one lock on its module.
#pragma once

#include <atomic>
#include <new>

#include "framework/module/com_module.h"
#include "framework/module/object_map.h"
#include "platform/com/class_factory.h"

class CComObjectRoot {
 public:
  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}
};

// A plain object: owns its reference count.
template <class Base>
class CComObject final : public Base {
 public:
  CComObject() { GetComModule().Lock(); }
  ~CComObject() {
    this->FinalRelease();
    GetComModule().Unlock();
  }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    HRESULT hr = this->InternalQueryInterface(riid, ppv);
    if (SUCCEEDED(hr)) AddRef();
    else *ppv = nullptr;
    return hr;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{0};
};

// The class as a part of an aggregate: every IUnknown call goes to the
// outer object.
template <class Base>
class CComContainedObject final : public Base {
 public:
  explicit CComContainedObject(IUnknown* outer) : outer_(outer) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return outer_->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return outer_->AddRef(); }
  ULONG Release() override { return outer_->Release(); }

 private:
  IUnknown* outer_;
};

// The inner unknown of an aggregated object: the outer object holds it and
// asks it for the class's interfaces.
template <class Base>
class CComAggObject final : public IUnknown {
 public:
  explicit CComAggObject(IUnknown* outer) : contained_(outer) { GetComModule().Lock(); }
  ~CComAggObject() {
    contained_.FinalRelease();
    GetComModule().Unlock();
  }
  HRESULT FinalConstruct() { return contained_.FinalConstruct(); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    HRESULT hr = contained_.InternalQueryInterface(riid, ppv);
    if (SUCCEEDED(hr)) static_cast<IUnknown*>(*ppv)->AddRef();  // counts on the outer object
    else *ppv = nullptr;
    return hr;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{0};
  CComContainedObject<Base> contained_;
};

namespace kv::detail {
// Builds `Object`, runs its final construction under one reference, and
// hands out the asked-for interface; a failure anywhere deletes it again.
template <class Object, class... Args>
HRESULT CreateAndQuery(REFIID riid, void** ppv, Args... args) {
  auto* p = new (std::nothrow) Object(args...);
  if (!p) return E_OUTOFMEMORY;
  p->AddRef();
  HRESULT hr = p->FinalConstruct();
  if (SUCCEEDED(hr)) hr = p->QueryInterface(riid, ppv);
  p->Release();
  return hr;
}
}  // namespace kv::detail

// The pair creator: a plain object without an outer unknown, an aggregated
// one with it.
template <class Base>
HRESULT CreatePlainOrAggregated(void* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!outer) return kv::detail::CreateAndQuery<CComObject<Base>>(riid, ppv);
  if (riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  return kv::detail::CreateAndQuery<CComAggObject<Base>>(riid, ppv, static_cast<IUnknown*>(outer));
}

// The standard class object of a plain class: cached in the object map,
// creates instances through the row's instance creator.
HRESULT CreateStandardClassFactory(void* instance_creator, REFIID riid, void** ppv);

// What a plain class adds to its declaration to fill its object-map row
// (with KV_DECLARE_REGISTRY_RESOURCEID and a category map).
template <class T>
class CComCoClass {
 public:
  static HRESULT CreateClassObject(void* instance_creator, REFIID riid, void** ppv) {
    return CreateStandardClassFactory(instance_creator, riid, ppv);
  }
  static HRESULT CreateInstance(void* outer, REFIID riid, void** ppv) {
    return CreatePlainOrAggregated<T>(outer, riid, ppv);
  }
  static const char16_t* GetObjectDescription() { return nullptr; }
  static void ObjectMain(bool) {}
};
