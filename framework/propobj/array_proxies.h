// Property proxies of a fixed-size array property: N elements of the held
// type T, element i read through the class's getter and written through its
// setter. The property's value description is T's (one element); its
// dimension is N, so readers that walk a property's elements (copies,
// snapshots, stored options) take all of them.
//
// Indexes run from 0 to N - 1. Any other index is refused with E_INVALIDARG
// before the class is asked, so a stored value with more elements than the
// class has (an options file is outside input) cannot reach past its array.
#pragma once

#include <cstdint>

#include "framework/propobj/value_proxies.h"

// The base of the array proxies: T's description, N elements, and the three
// optional empty-value members. Unlike a single value's proxy, an array
// proxy without an empty-is-valid member answers S_FALSE, and so does one
// whose member says no.
template <class P, class T, uint32_t N>
class TPropertyProxyImpWithEmptyMD : public TPropertyProxyEmptyMembers<P> {
  static_assert(N > 0, "an array property has at least one element");

 public:
  using held_type = kv::propobj::Held<T>;
  static constexpr uint32_t kElementCount = N;

  TPropertyProxyImpWithEmptyMD(int32_t id, YString name, uint32_t flags)
      : TPropertyProxyEmptyMembers<P>(id, std::move(name), kv::propobj::DescriptorOf<T>(), flags, 0) {}

  uint32_t GetDims() override { return N; }

  HRESULT IsValidEmpty(TMapPropertyObjectImp* object) override {
    if (this->empty_is_valid == nullptr) return S_FALSE;
    return (this->Self(object)->*this->empty_is_valid)() ? S_OK : S_FALSE;
  }
  HRESULT IsEmpty(TMapPropertyObjectImp* object, int32_t index) override {
    if (!InRange(index)) return E_INVALIDARG;
    return TPropertyProxyEmptyMembers<P>::IsEmpty(object, index);
  }
  HRESULT SetEmpty(TMapPropertyObjectImp* object, int32_t index) override {
    if (!InRange(index)) return E_INVALIDARG;
    return TPropertyProxyEmptyMembers<P>::SetEmpty(object, index);
  }

  static constexpr bool InRange(int32_t index) { return index >= 0 && static_cast<uint32_t>(index) < N; }
};

namespace kv::propobj {

// Element reads through the class's getter, shared by both array kinds.
template <class P, class T, uint32_t N>
class TMDReadableProxy : public TPropertyProxyImpWithEmptyMD<P, T, N> {
  using Base = TPropertyProxyImpWithEmptyMD<P, T, N>;

 public:
  using held_type = typename Base::held_type;
  using Getter = held_type (P::*)(int32_t index) const;

  TMDReadableProxy(int32_t id, YString name, uint32_t flags, Getter getter)
      : Base(id, std::move(name), flags), getter_(getter) {}

  HRESULT GetValue(TMapPropertyObjectImp* object, yq_com::bin_value* out, int32_t index) override {
    if (out == nullptr) return E_POINTER;
    if (!Base::InRange(index)) return E_INVALIDARG;
    TBinValue<T> value(Element(object, index));
    return out->Assign(value);
  }
  HRESULT GetValueRaw(TMapPropertyObjectImp* object, void* data, int32_t index) override {
    if (data == nullptr) return E_POINTER;
    if (!Base::InRange(index)) return E_INVALIDARG;
    WriteRaw<T>(data, Element(object, index));
    return S_OK;
  }

 protected:
  held_type Element(TMapPropertyObjectImp* object, int32_t index) { return (this->Self(object)->*getter_)(index); }

 private:
  Getter getter_;
};

}  // namespace kv::propobj

// A read-write array property. The setter is told the element's index; it
// answers S_OK without a notice when the element holds the value already.
template <class P, class T, uint32_t N>
class TMDPropertyProxyImp : public kv::propobj::TMDReadableProxy<P, T, N> {
  using Base = kv::propobj::TMDReadableProxy<P, T, N>;

 public:
  using held_type = typename Base::held_type;
  using Getter = typename Base::Getter;
  using Setter = HRESULT (P::*)(const held_type* value, int32_t index);
  using Validator = HRESULT (P::*)(const held_type* value) const;

  // A null validator accepts every value of T.
  TMDPropertyProxyImp(int32_t id, YString name, uint32_t flags, Getter getter, Setter setter, Validator validator)
      : Base(id, std::move(name), flags, getter), setter_(setter), validator_(validator) {}

  HRESULT SetValue(TMapPropertyObjectImp* object, const yq_com::bin_value& value, int32_t index) override {
    if (!Base::InRange(index)) return E_INVALIDARG;
    TBinValue<T> converted(value);
    if (!converted.IsValid()) return KV_E_WRONG_VALUE_TYPE;
    return (this->Self(object)->*setter_)(&converted.Get(), index);
  }
  HRESULT SetValueRaw(TMapPropertyObjectImp* object, const void* data, int32_t index) override {
    if (data == nullptr) return E_POINTER;
    if (!Base::InRange(index)) return E_INVALIDARG;
    const held_type element = kv::propobj::ReadRaw<T>(data);
    return (this->Self(object)->*setter_)(&element, index);
  }
  HRESULT IsValidValue(TMapPropertyObjectImp* object, const yq_com::bin_value& value, int32_t index) override {
    if (!Base::InRange(index)) return E_INVALIDARG;
    TBinValue<T> converted(value);
    if (!converted.IsValid()) return KV_E_WRONG_VALUE_TYPE;
    if (validator_ == nullptr) return S_OK;
    return (this->Self(object)->*validator_)(&converted.Get());
  }

 private:
  Setter setter_;
  Validator validator_;
};

// A read-only array property: every write is refused (0x8004040F); a value
// is valid only when it equals the element it would replace.
template <class P, class T, uint32_t N>
class TMDROPropertyProxyImp : public kv::propobj::TMDReadableProxy<P, T, N> {
  using Base = kv::propobj::TMDReadableProxy<P, T, N>;

 public:
  using held_type = typename Base::held_type;
  using Getter = typename Base::Getter;

  TMDROPropertyProxyImp(int32_t id, YString name, uint32_t flags, Getter getter)
      : Base(id, std::move(name), flags, getter) {}

  HRESULT SetValue(TMapPropertyObjectImp*, const yq_com::bin_value&, int32_t) override { return KV_E_READ_ONLY; }
  HRESULT SetValueRaw(TMapPropertyObjectImp*, const void*, int32_t) override { return KV_E_READ_ONLY; }
  HRESULT IsValidValue(TMapPropertyObjectImp* object, const yq_com::bin_value& value, int32_t index) override {
    if (!Base::InRange(index)) return E_INVALIDARG;
    TBinValue<T> converted(value);
    if (!converted.IsValid()) return KV_E_WRONG_VALUE_TYPE;
    return kv::propobj::SameValue(converted.Get(), this->Element(object, index)) ? S_OK : KV_E_READ_ONLY;
  }
};
