#include "platform/framework/propclass/enum_property_class.h"

#include <charconv>

#include "platform/framework/propclass/value_text.h"
#include "platform/framework/property_proxy.h"

HRESULT TEnumPropertyClass::InitItems(std::vector<YString> items, YString default_item,
                                      TPropertyDialogElemCreator* creator, bool flag) {
  items_ = std::move(items);
  default_item_ = std::move(default_item);
  flag_ = flag;
  SetElemCreator(creator);
  return S_OK;
}

HRESULT TEnumPropertyClass::as_text(YString* text, const yq_com::bin_value& value, const _bin_value_descr&,
                                    uint32_t, IUnknown*) {
  if (text == nullptr) return E_POINTER;
  if (value.GetDescr().type == kBinNone || value.GetData() == nullptr) {
    text->clear();
    return S_OK;
  }
  std::optional<int64_t> index = ValueAsInteger(value);
  if (!index) return KV_E_WRONG_VALUE_TYPE;
  if (*index >= 0 && static_cast<uint64_t>(*index) < items_.size()) {
    *text = items_[static_cast<size_t>(*index)];
    return S_OK;
  }
  if (default_item_.empty()) return E_INVALIDARG;
  *text = default_item_;
  return S_OK;
}

HRESULT TEnumPropertyClass::from_text(const YString& text, yq_com::bin_value* value, const _bin_value_descr& descr,
                                      uint32_t, IUnknown*) {
  if (value == nullptr) return E_POINTER;
  int64_t index = -1;
  for (size_t i = 0; i < items_.size() && index < 0; ++i)
    if (items_[i] == text) index = static_cast<int64_t>(i);
  if (index < 0) {
    int64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < 0 ||
        static_cast<uint64_t>(n) >= items_.size())
      return E_INVALIDARG;
    index = n;
  }
  TStoredBinValue typed;
  if (!IntegerAsValue(index, descr, &typed)) return KV_E_WRONG_VALUE_TYPE;
  return value->Assign(typed);
}

TYesNoPropertyClass::TYesNoPropertyClass() { InitItems({"No", "Yes"}, "", nullptr, false); }

HRESULT TYesNoPropertyClass::as_text(YString* text, const yq_com::bin_value& value, const _bin_value_descr& descr,
                                     uint32_t flags, IUnknown* environment) {
  if (text == nullptr) return E_POINTER;
  std::optional<int64_t> n = ValueAsInteger(value);
  if (!n) return TEnumPropertyClass::as_text(text, value, descr, flags, environment);
  *text = GetItem(*n != 0 ? 1 : 0);
  return S_OK;
}
