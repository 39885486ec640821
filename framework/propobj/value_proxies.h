// Property proxies bound to member functions of a class P: the empty-value
// members every proxy shares, the read-write value proxy and the read-only
// one. Values travel as TBinValue of the held type T; a value of another
// kind is converted by TBinValue's rules or refused with 0x80040401.
#pragma once

#include <concepts>
#include <cstring>
#include <type_traits>

#include "framework/values/typed_value.h"
#include "platform/framework/map_object.h"
#include "platform/framework/property_proxy.h"

inline constexpr HRESULT KV_E_EMPTY_NOT_VALID = MakeHResult(0x80040014u);

// The three optional empty-value members of P and the operations over them.
template <class P>
class TPropertyProxyEmptyMembers : public TPropertyProxy {
 public:
  using EmptyFn = bool (P::*)();

  TPropertyProxyEmptyMembers(int32_t id, YString name, _bin_value_descr descr, uint32_t flags, int32_t corresponding)
      : TPropertyProxy(id, std::move(name), descr, flags, corresponding) {}

  // Set by the class after construction when the property can be empty.
  EmptyFn empty_is_valid = nullptr;
  EmptyFn is_empty = nullptr;
  EmptyFn make_empty = nullptr;

  HRESULT IsValidEmpty(TMapPropertyObjectImp* object) override {
    if (empty_is_valid == nullptr) return S_FALSE;
    return (Self(object)->*empty_is_valid)() ? S_OK : KV_E_EMPTY_NOT_VALID;
  }
  HRESULT IsEmpty(TMapPropertyObjectImp* object, int32_t) override {
    if (is_empty == nullptr) return 1;
    return (Self(object)->*is_empty)() ? 1 : 0;
  }
  HRESULT SetEmpty(TMapPropertyObjectImp* object, int32_t) override {
    if (make_empty == nullptr) return KV_E_CANNOT_EMPTY;
    return (Self(object)->*make_empty)() ? S_OK : KV_E_CANNOT_EMPTY;
  }

 protected:
  static P* Self(TMapPropertyObjectImp* object) { return static_cast<P*>(object); }
};

namespace kv::propobj {

template <class T>
using Held = typename TBinValue<T>::held_type;

template <class T>
_bin_value_descr DescriptorOf() {
  return TBinValue<T>().GetDescr();
}

// Raw data of a held type: numbers and records may sit unaligned.
template <class T>
Held<T> ReadRaw(const void* data) {
  if constexpr (std::is_trivially_copyable_v<Held<T>>) {
    Held<T> value;
    std::memcpy(&value, data, sizeof value);
    return value;
  } else {
    return *static_cast<const Held<T>*>(data);
  }
}
template <class T>
void WriteRaw(void* data, const Held<T>& value) {
  if constexpr (std::is_trivially_copyable_v<Held<T>>)
    std::memcpy(data, &value, sizeof value);
  else
    *static_cast<Held<T>*>(data) = value;
}

template <class V>
bool SameValue(const V& a, const V& b) {
  if constexpr (std::equality_comparable<V>)
    return a == b;
  else
    return std::memcmp(&a, &b, sizeof(V)) == 0;
}

}  // namespace kv::propobj

// The base of the value proxies over P and T: the descriptor is T's.
template <class P, class T>
class TPropertyProxyImpWithEmpty : public TPropertyProxyEmptyMembers<P> {
 public:
  using held_type = kv::propobj::Held<T>;

  TPropertyProxyImpWithEmpty(int32_t id, YString name, uint32_t flags)
      : TPropertyProxyEmptyMembers<P>(id, std::move(name), kv::propobj::DescriptorOf<T>(), flags, 0) {}
};

// A read-write property bound to a getter, a setter and a validator.
template <class P, class T>
class TPropertyProxyImp : public TPropertyProxyImpWithEmpty<P, T> {
  using Base = TPropertyProxyImpWithEmpty<P, T>;

 public:
  using held_type = typename Base::held_type;
  using Getter = held_type (P::*)() const;
  using Setter = HRESULT (P::*)(const held_type&);
  using Validator = HRESULT (P::*)(const held_type&) const;

  TPropertyProxyImp(int32_t id, YString name, uint32_t flags, Getter getter, Setter setter, Validator validator)
      : Base(id, std::move(name), flags), getter_(getter), setter_(setter), validator_(validator) {}

  HRESULT GetValue(TMapPropertyObjectImp* object, yq_com::bin_value* out, int32_t) override {
    if (out == nullptr) return E_POINTER;
    TBinValue<T> value((this->Self(object)->*getter_)());
    return out->Assign(value);
  }
  HRESULT GetValueRaw(TMapPropertyObjectImp* object, void* data, int32_t) override {
    if (data == nullptr) return E_POINTER;
    kv::propobj::WriteRaw<T>(data, (this->Self(object)->*getter_)());
    return S_OK;
  }
  HRESULT SetValue(TMapPropertyObjectImp* object, const yq_com::bin_value& value, int32_t) override {
    TBinValue<T> converted(value);
    if (!converted.IsValid()) return KV_E_WRONG_VALUE_TYPE;
    return (this->Self(object)->*setter_)(converted.Get());
  }
  HRESULT SetValueRaw(TMapPropertyObjectImp* object, const void* data, int32_t) override {
    if (data == nullptr) return E_POINTER;
    return (this->Self(object)->*setter_)(kv::propobj::ReadRaw<T>(data));
  }
  HRESULT IsValidValue(TMapPropertyObjectImp* object, const yq_com::bin_value& value, int32_t) override {
    TBinValue<T> converted(value);
    if (!converted.IsValid()) return KV_E_WRONG_VALUE_TYPE;
    if (validator_ == nullptr) return S_OK;
    return (this->Self(object)->*validator_)(converted.Get());
  }

 private:
  Getter getter_;
  Setter setter_;
  Validator validator_;
};

// A read-only property bound to a getter. Only its current value is valid.
template <class P, class T>
class TROPropertyProxyImp : public TPropertyProxyImpWithEmpty<P, T> {
  using Base = TPropertyProxyImpWithEmpty<P, T>;

 public:
  using held_type = typename Base::held_type;
  using Getter = held_type (P::*)() const;

  TROPropertyProxyImp(int32_t id, YString name, uint32_t flags, Getter getter)
      : Base(id, std::move(name), flags), getter_(getter) {}

  HRESULT GetValue(TMapPropertyObjectImp* object, yq_com::bin_value* out, int32_t) override {
    if (out == nullptr) return E_POINTER;
    TBinValue<T> value((this->Self(object)->*getter_)());
    return out->Assign(value);
  }
  HRESULT GetValueRaw(TMapPropertyObjectImp* object, void* data, int32_t) override {
    if (data == nullptr) return E_POINTER;
    kv::propobj::WriteRaw<T>(data, (this->Self(object)->*getter_)());
    return S_OK;
  }
  HRESULT SetValue(TMapPropertyObjectImp*, const yq_com::bin_value&, int32_t) override { return KV_E_READ_ONLY; }
  HRESULT SetValueRaw(TMapPropertyObjectImp*, const void*, int32_t) override { return KV_E_READ_ONLY; }
  HRESULT IsValidValue(TMapPropertyObjectImp* object, const yq_com::bin_value& value, int32_t) override {
    TBinValue<T> converted(value);
    if (!converted.IsValid()) return KV_E_WRONG_VALUE_TYPE;
    return kv::propobj::SameValue(converted.Get(), (this->Self(object)->*getter_)()) ? S_OK : KV_E_READ_ONLY;
  }

 private:
  Getter getter_;
};
