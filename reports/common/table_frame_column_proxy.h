// The proxy of a fixed-size array property: N elements of T, each read and
// written by index through members of the owning class P. The report
// options keep their column slots in one.
//
// An index outside 0..N-1 is refused (E_INVALIDARG) before it reaches the
// class: a stored "Columns" value longer than N is outside input. The
// optional empty-value members are those of every proxy; unset, the
// property cannot be emptied (IsValidEmpty S_FALSE, SetEmpty 0x80040408).
#pragma once

#include <cstdint>

#include "framework/propobj/value_proxies.h"

template <class P, class T, uint32_t N>
class TMDPropertyProxyImp : public TPropertyProxyImpWithEmpty<P, T> {
  using Base = TPropertyProxyImpWithEmpty<P, T>;

 public:
  using held_type = typename Base::held_type;
  using Getter = held_type (P::*)(int32_t) const;
  using Setter = HRESULT (P::*)(const held_type*, int32_t);
  using Validator = HRESULT (P::*)(const held_type*) const;
  static constexpr uint32_t kCount = N;

  TMDPropertyProxyImp(int32_t id, YString name, uint32_t flags, Getter getter, Setter setter, Validator validator)
      : Base(id, std::move(name), flags), getter_(getter), setter_(setter), validator_(validator) {}

  _bin_value_descr GetType() override {
    _bin_value_descr descr = TPropertyProxy::GetType();
    descr.count = N;
    return descr;
  }
  HRESULT GetValue(TMapPropertyObjectImp* object, yq_com::bin_value* out, int32_t index) override {
    if (out == nullptr) return E_POINTER;
    if (!InRange(index)) return E_INVALIDARG;
    TBinValue<T> value((this->Self(object)->*getter_)(index));
    return out->Assign(value);
  }
  HRESULT GetValueRaw(TMapPropertyObjectImp* object, void* data, int32_t index) override {
    if (data == nullptr) return E_POINTER;
    if (!InRange(index)) return E_INVALIDARG;
    kv::propobj::WriteRaw<T>(data, (this->Self(object)->*getter_)(index));
    return S_OK;
  }
  HRESULT SetValue(TMapPropertyObjectImp* object, const yq_com::bin_value& value, int32_t index) override {
    TBinValue<T> converted(value);
    if (!converted.IsValid()) return KV_E_WRONG_VALUE_TYPE;
    if (!InRange(index)) return E_INVALIDARG;
    const held_type element = converted.Get();
    return (this->Self(object)->*setter_)(&element, index);
  }
  HRESULT SetValueRaw(TMapPropertyObjectImp* object, const void* data, int32_t index) override {
    if (data == nullptr) return E_POINTER;
    if (!InRange(index)) return E_INVALIDARG;
    const held_type element = kv::propobj::ReadRaw<T>(data);
    return (this->Self(object)->*setter_)(&element, index);
  }
  HRESULT IsValidValue(TMapPropertyObjectImp* object, const yq_com::bin_value& value, int32_t) override {
    TBinValue<T> converted(value);
    if (!converted.IsValid()) return KV_E_WRONG_VALUE_TYPE;
    if (validator_ == nullptr) return S_OK;
    const held_type element = converted.Get();
    return (this->Self(object)->*validator_)(&element);
  }

 private:
  static bool InRange(int32_t index) { return index >= 0 && static_cast<uint32_t>(index) < N; }

  Getter getter_;
  Setter setter_;
  Validator validator_;
};
