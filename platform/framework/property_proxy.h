// The property proxies a class registers in its factory: one per property,
// reading, writing, validating and emptying that property on a given object.
// Module templates bind them to a class's member functions.
#pragma once

#include <cstdint>

#include "platform/framework/property_object.h"
#include "platform/framework/propclass/section_name.h"

// Codes the proxies answer.
inline constexpr HRESULT KV_E_WRONG_VALUE_TYPE = MakeHResult(0x80040401u);
inline constexpr HRESULT KV_E_CANNOT_EMPTY = MakeHResult(0x80040408u);
inline constexpr HRESULT KV_E_REFERENCE_WITHOUT_SETTER = MakeHResult(0x8004040Cu);
inline constexpr HRESULT KV_E_NO_MEMBERS = MakeHResult(0x8004040Du);
inline constexpr HRESULT KV_E_READ_ONLY = MakeHResult(0x8004040Fu);
inline constexpr HRESULT KV_S_NOTIFIED = MakeHResult(0x00040099u);  // the setter told the change itself
inline constexpr HRESULT KV_E_NO_PROPERTY = MakeHResult(0x80040001u);

class TPropertyProxy {
 public:
  // corresponding: the property of the referenced class that mirrors this
  // one (0 for none).
  TPropertyProxy(int32_t id, YString name, _bin_value_descr descr, uint32_t flags, int32_t corresponding)
      : id_(id), name_(std::move(name)), descr_(descr), flags_(flags), corresponding_(corresponding) {}
  TPropertyProxy(const TPropertyProxy&) = delete;
  TPropertyProxy& operator=(const TPropertyProxy&) = delete;

  virtual _bin_value_descr GetType() { return descr_; }
  virtual HRESULT GetValue(TMapPropertyObjectImp*, yq_com::bin_value*, int32_t) { return E_NOTIMPL; }
  virtual HRESULT GetValueRaw(TMapPropertyObjectImp*, void*, int32_t) { return E_NOTIMPL; }
  virtual HRESULT SetValue(TMapPropertyObjectImp*, const yq_com::bin_value&, int32_t) { return KV_E_READ_ONLY; }
  virtual HRESULT SetValueRaw(TMapPropertyObjectImp*, const void*, int32_t) { return KV_E_READ_ONLY; }
  virtual HRESULT IsValidValue(TMapPropertyObjectImp*, const yq_com::bin_value&, int32_t) { return KV_E_READ_ONLY; }
  virtual HRESULT GetOwner(TMapPropertyObjectImp*, IPropertyObject** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  virtual HRESULT SetOwner(TMapPropertyObjectImp*, IPropertyObject*, int32_t) { return KV_E_REFERENCE_WITHOUT_SETTER; }
  virtual HRESULT GetMembers(TMapPropertyObjectImp*, IPropertyObjectSet** out, const GUID*) {
    if (out) *out = nullptr;
    return KV_E_NO_MEMBERS;
  }
  virtual HRESULT GetSetFactory(IPropertyObjectFactory** out) {
    if (out) *out = nullptr;
    return S_OK;
  }
  virtual int32_t GetCorrespondingId() { return corresponding_; }
  virtual HRESULT IsValidEmpty(TMapPropertyObjectImp*) { return S_FALSE; }
  virtual HRESULT IsEmpty(TMapPropertyObjectImp*, int32_t) { return 1; }
  virtual HRESULT SetEmpty(TMapPropertyObjectImp*, int32_t) { return KV_E_CANNOT_EMPTY; }
  virtual ~TPropertyProxy() = default;
  // The number of elements the property holds (get_ValueDims): 1 but for
  // an array property, whose elements are read and written by index.
  virtual uint32_t GetDims() { return 1; }

  int32_t GetPropID() const { return id_; }
  const YString& GetName() const { return name_; }
  uint32_t GetFlags() const { return flags_; }
  void SetFlags(uint32_t flags) { flags_ = flags; }
  bool IsObjectReference() const { return (flags_ & kPropFlagObject) != 0 && (flags_ & kPropFlagSet) == 0; }
  bool IsObjectSet() const { return (flags_ & kPropFlagSet) != 0; }

 private:
  int32_t id_;
  YString name_;
  _bin_value_descr descr_;
  uint32_t flags_;
  int32_t corresponding_;
};

// A property-sheet entry of a class: how the properties dialog shows one
// property. The property class is kept with a reference.
class TIfacePropertyProxy {
 public:
  // A section named by its group caption alone (on the dialog's one page).
  TIfacePropertyProxy(int32_t id, YString caption, uint32_t flags, IUnknown* property_class, YString section,
                      int32_t order)
      : TIfacePropertyProxy(id, std::move(caption), flags, property_class,
                            TSectionName(std::move(section), nullptr, 0, 0, {}), order) {}
  TIfacePropertyProxy(int32_t id, YString caption, uint32_t flags, IUnknown* property_class, TSectionName section,
                      int32_t order)
      : id_(id), caption_(std::move(caption)), flags_(flags), property_class_(property_class),
        section_(std::move(section)), order_(order) {}

  int32_t GetPropID() const { return id_; }
  const YString& GetCaption() const { return caption_; }
  uint32_t GetFlags() const { return flags_; }
  IUnknown* GetPropertyClass() const { return property_class_.Get(); }
  const YString& GetSection() const { return section_.GetCaption(); }
  const TSectionName& GetSectionName() const { return section_; }
  int32_t GetOrder() const { return order_; }

 private:
  int32_t id_;
  YString caption_;
  uint32_t flags_;
  ComPtr<IUnknown> property_class_;
  TSectionName section_;
  int32_t order_;
};
