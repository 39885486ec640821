// Property proxies over references to other property objects: a plain
// reference, an owner (member) reference, a set of members, and a reference
// that can also be read and written as the referenced object's key value.
#pragma once

#include <atomic>

#include "framework/propobj/value_proxies.h"
#include "framework/values/simple_value.h"
#include "platform/framework/execution_context.h"

inline constexpr HRESULT KV_E_KEY_NOT_FOUND = MakeHResult(0x80040302u);
inline constexpr HRESULT KV_E_EMPTY_NOT_ALLOWED = MakeHResult(0x80040001u);
inline constexpr uint32_t kPropFlagNoOwnerMove = 0x1000;     // the setter keeps the owner's members itself
inline constexpr uint32_t kPropFlagCreateByKey = 0x10000;    // an unknown key makes a new object
inline constexpr uint32_t kPropFlagOwnedSetSmall = 0x10;     // chooses the flags a set property gets

namespace kv::propobj {

inline _bin_value_descr ReferenceDescriptor() { return {kBinRecord, sizeof(void*), 1}; }

// The factory of the referenced objects' class, fetched on first use and
// kept without a reference (factories live as long as their module).
class ReferencedFactory {
 public:
  explicit ReferencedFactory(const CLSID& clsid) : clsid_(clsid) {}
  const CLSID& ClassId() const { return clsid_; }

  HRESULT Get(IPropertyObjectFactory** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (clsid_ == GUID_NULL) return S_OK;
    IPropertyObjectFactory* factory = cached_.load(std::memory_order_acquire);
    if (factory == nullptr) {
      ComPtr<IPropertyObjectFactory> fetched;
      KVGetPropertyObjectFactory(clsid_, &fetched);
      factory = fetched.Get();
      if (factory != nullptr) cached_.store(factory, std::memory_order_release);
    }
    if (factory == nullptr) return S_FALSE;
    factory->AddRef();
    *out = factory;
    return S_OK;
  }

 private:
  CLSID clsid_;
  std::atomic<IPropertyObjectFactory*> cached_{nullptr};
};

}  // namespace kv::propobj

// A reference to another property object, bound to a getter and a setter.
template <class P>
class TObjectPropertyProxyImp : public TPropertyProxyEmptyMembers<P> {
 public:
  using Getter = IPropertyObject* (P::*)() const;
  using Setter = HRESULT (P::*)(IPropertyObject*);

  TObjectPropertyProxyImp(int32_t id, YString name, uint32_t flags, Getter getter, Setter setter,
                          const CLSID& referenced_class, int32_t corresponding = 0)
      : TPropertyProxyEmptyMembers<P>(id, std::move(name), kv::propobj::ReferenceDescriptor(), flags | kPropFlagObject,
                                      corresponding),
        getter_(getter), setter_(setter), factory_(referenced_class) {}

  HRESULT GetOwner(TMapPropertyObjectImp* object, IPropertyObject** out) override {
    if (out == nullptr) return E_POINTER;
    *out = (this->Self(object)->*getter_)();
    if (*out != nullptr) (*out)->AddRef();
    return S_OK;
  }
  HRESULT SetOwner(TMapPropertyObjectImp* object, IPropertyObject* new_object, int32_t index) override {
    if (setter_ == nullptr) return KV_E_REFERENCE_WITHOUT_SETTER;
    P* self = this->Self(object);
    // Held across the setter, which may drop the last other reference.
    ComPtr<IPropertyObject> old_object((self->*getter_)());
    if (old_object.Get() == new_object) return S_OK;
    HRESULT hr = (self->*setter_)(new_object);
    if (hr == KV_S_NOTIFIED) return S_OK;
    if (hr != S_OK) return hr;
    hr = AfterSet(self, old_object.Get(), new_object, index);
    if (hr != S_OK) return hr;
    self->OnSetObject(this->GetPropID(), old_object.Get(), new_object);
    return S_OK;
  }
  HRESULT GetSetFactory(IPropertyObjectFactory** out) override { return factory_.Get(out); }

 protected:
  // What a relative does between a successful setter and the change notice.
  virtual HRESULT AfterSet(P*, IPropertyObject*, IPropertyObject*, int32_t) { return S_OK; }
  IPropertyObject* Current(TMapPropertyObjectImp* object) const { return (this->Self(object)->*getter_)(); }
  Setter setter() const { return setter_; }

 private:
  Getter getter_;
  Setter setter_;
  kv::propobj::ReferencedFactory factory_;
};

// The owner reference: the object also moves from the old owner's members
// to the new owner's. When the framework refuses the move, the old owner is
// put back and the refusal returned.
template <class P>
class TMemberPropertyProxyImp : public TObjectPropertyProxyImp<P> {
  using Base = TObjectPropertyProxyImp<P>;

 public:
  using Base::Base;

 protected:
  HRESULT AfterSet(P* self, IPropertyObject* old_owner, IPropertyObject* new_owner, int32_t) override {
    if ((this->GetFlags() & kPropFlagNoOwnerMove) != 0) return S_OK;
    HRESULT hr = self->HelperChangeOwner(this->GetPropID(), old_owner, new_owner);
    if (FAILED(hr)) {
      (self->*(this->setter()))(old_owner);
      return hr;
    }
    return S_OK;
  }
};

// A set of property objects that the class holds, bound to its getter.
template <class P>
class TOwnerPropertyProxyImp : public TPropertyProxyEmptyMembers<P> {
 public:
  using Getter = IPropertyObjectSet* (P::*)() const;

  TOwnerPropertyProxyImp(int32_t id, YString name, uint32_t flags, Getter getter, const CLSID& member_class)
      : TPropertyProxyEmptyMembers<P>(id, std::move(name), kv::propobj::ReferenceDescriptor(),
                                      flags | ((flags & kPropFlagOwnedSetSmall) != 0 ? 0x508u : 0x528u), 0),
        getter_(getter), factory_(member_class) {}

  HRESULT GetMembers(TMapPropertyObjectImp* object, IPropertyObjectSet** out, const GUID* clsid) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    IPropertyObjectSet* set = (this->Self(object)->*getter_)();
    if (set == nullptr) return S_FALSE;
    if (clsid != nullptr && *clsid != GUID_NULL && *clsid != factory_.ClassId())
      return set->get_members_of_class(*clsid, out);
    set->AddRef();
    *out = set;
    return S_OK;
  }
  HRESULT GetSetFactory(IPropertyObjectFactory** out) override { return factory_.Get(out); }

 private:
  Getter getter_;
  kv::propobj::ReferencedFactory factory_;
};

// An owner reference that also reads and writes as the owner's key value:
// writing a key finds the object with that key among the bound members (or,
// with flag 0x10000, makes one) and makes it the owner; writing the empty
// value clears the owner.
template <class P, class T>
class TObjectWithValuePropertyProxyImp : public TMemberPropertyProxyImp<P> {
  using Base = TMemberPropertyProxyImp<P>;

 public:
  using held_type = kv::propobj::Held<T>;
  using MembersGetter = HRESULT (P::*)(IPropertyObjectSet** out) const;

  TObjectWithValuePropertyProxyImp(int32_t id, YString name, uint32_t flags, typename Base::Getter getter,
                                   typename Base::Setter setter, const CLSID& referenced_class,
                                   MembersGetter members)
      : Base(id, std::move(name), flags, getter, setter, referenced_class), members_(members) {}

  _bin_value_descr GetType() override { return kv::propobj::DescriptorOf<T>(); }

  HRESULT GetValue(TMapPropertyObjectImp* object, yq_com::bin_value* out, int32_t) override {
    if (out == nullptr) return E_POINTER;
    IPropertyObject* owner = this->Current(object);
    if (owner == nullptr) return out->Assign(TSimpleBinValue());
    return owner->get_Value(MainKey(owner), out, 0);
  }
  HRESULT GetValueRaw(TMapPropertyObjectImp* object, void* data, int32_t index) override {
    if (data == nullptr) return E_POINTER;
    TBinValue<T> value;
    HRESULT hr = GetValue(object, &value, index);
    if (FAILED(hr)) return hr;
    kv::propobj::WriteRaw<T>(data, value.Get());
    return S_OK;
  }
  HRESULT SetValue(TMapPropertyObjectImp* object, const yq_com::bin_value& value, int32_t index) override {
    if (value.GetType() == kBinNone) return this->SetOwner(object, nullptr, index);
    ComPtr<IPropertyObject> found;
    HRESULT hr = FindByKey(object, value, found, true);
    if (hr != S_OK) return hr;
    return this->SetOwner(object, found.Get(), index);
  }
  HRESULT SetValueRaw(TMapPropertyObjectImp* object, const void* data, int32_t index) override {
    if (data == nullptr) return E_POINTER;
    return SetValue(object, TBinValue<T>(kv::propobj::ReadRaw<T>(data)), index);
  }
  HRESULT IsValidValue(TMapPropertyObjectImp* object, const yq_com::bin_value& value, int32_t) override {
    if (value.GetType() == kBinNone) return IsValidEmpty(object);
    ComPtr<IPropertyObject> found;
    return FindByKey(object, value, found, false);
  }
  HRESULT GetMembers(TMapPropertyObjectImp* object, IPropertyObjectSet** out, const GUID* clsid) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (members_ == nullptr) return KV_E_NO_MEMBERS;
    ComPtr<IPropertyObjectSet> set;
    HRESULT hr = (this->Self(object)->*members_)(&set);
    if (FAILED(hr) || !set) return FAILED(hr) ? hr : S_FALSE;
    if (clsid != nullptr && *clsid != GUID_NULL) return set->get_members_of_class(*clsid, out);
    *out = set.Detach();
    return S_OK;
  }
  HRESULT IsValidEmpty(TMapPropertyObjectImp* object) override {
    uint32_t flags = this->GetFlags() | object->get_value_flags(this->GetPropID());
    return (flags & kPropFlagEmptyValid) != 0 ? S_OK : KV_E_EMPTY_NOT_ALLOWED;
  }
  HRESULT IsEmpty(TMapPropertyObjectImp* object, int32_t) override { return this->Current(object) ? 0 : 1; }
  HRESULT SetEmpty(TMapPropertyObjectImp* object, int32_t index) override {
    return SetValue(object, TSimpleBinValue(), index);
  }

 private:
  static int32_t MainKey(IPropertyObject* owner) {
    IPropertyObjectFactory* factory = owner->GetMapFactory();
    return factory != nullptr ? factory->get_main_key() : kPropKey;
  }

  // The member whose key equals the value. Not found: with flag 0x10000 and
  // `create` set a new member of the set's class is made with that key and
  // inserted; otherwise 0x80040302.
  HRESULT FindByKey(TMapPropertyObjectImp* object, const yq_com::bin_value& value, ComPtr<IPropertyObject>& found,
                    bool create) {
    TBinValue<T> key(value);
    if (!key.IsValid()) return KV_E_WRONG_VALUE_TYPE;
    ComPtr<IPropertyObjectSet> set;
    HRESULT hr = GetMembers(object, &set, nullptr);
    if (FAILED(hr)) return hr;
    ComPtr<IPropertyObject> match;
    if (set && set->find_by_key(key, &match) == S_OK && match) {
      found = match;
      return S_OK;
    }
    if ((this->GetFlags() & kPropFlagCreateByKey) == 0 || !set) return KV_E_KEY_NOT_FOUND;
    if (!create) return S_OK;
    ComPtr<IPropertyObjectFactory> factory;
    set->get_factory(&factory);
    if (!factory) this->GetSetFactory(&factory);
    if (!factory) return KV_E_KEY_NOT_FOUND;
    ComPtr<IPropertyObject> made;
    hr = KVCreatePropertyObject(factory.Get(), nullptr, &made);
    if (FAILED(hr)) return hr;
    POExecutionContext* ctx = CurrentContext();
    BOOL notify = CurrentNotify() ? 1 : 0;
    hr = made->set_Value(MainKey(made.Get()), key, 0, notify, ctx);
    if (FAILED(hr)) return hr;
    hr = set->insert(made.Get(), notify, ctx, -1);
    if (FAILED(hr)) return hr;
    found = made;
    return S_OK;
  }

  MembersGetter members_;
};
