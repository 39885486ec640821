/*
 * Translates between integer values and the captions of a fixed item list. Init fills the list,
 * and both text directions search it in order, so the first of several items with the same value
 * or caption wins. Formatting can fall back to the default text, but parsing does not consult that
 * text.
 */
#include "platform/framework/propclass/enum_flag_property_class.h"

#include <charconv>

#include "platform/framework/propclass/value_text.h"
#include "platform/framework/property_proxy.h"

HRESULT TEnumFlagPropertyClass::Init(const TEnumFlagItem* items, uint32_t count, const YString& default_item,
                                     TPropertyDialogElemCreator* creator, bool flag) {
  // A null pointer with a count of 0 is allowed and gives an empty list; the refused case leaves
  // the earlier items in place.
  if (items == nullptr && count != 0) return E_POINTER;
  items_.assign(items, items + count);
  default_item_ = default_item;
  flag_ = flag;
  SetElemCreator(creator);
  return S_OK;
}

std::optional<uint32_t> TEnumFlagPropertyClass::FindItem(uint32_t value) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].value == value) return static_cast<uint32_t>(i);
  return std::nullopt;
}

HRESULT TEnumFlagPropertyClass::as_text(YString* text, const yq_com::bin_value& value, const _bin_value_descr&,
                                        uint32_t, IUnknown*) {
  if (text == nullptr) return E_POINTER;
  if (value.GetDescr().type == kBinNone || value.GetData() == nullptr) {
    text->clear();
    return S_OK;
  }
  const std::optional<int64_t> number = ValueAsInteger(value);
  if (!number) return KV_E_WRONG_VALUE_TYPE;
  // The range test precedes the narrowing cast, which would otherwise turn 4294967297 into 1 and
  // show the wrong caption.
  if (*number >= 0 && *number <= UINT32_MAX) {
    if (const auto index = FindItem(static_cast<uint32_t>(*number))) {
      *text = items_[*index].caption;
      return S_OK;
    }
  }
  if (default_item_.empty()) return E_INVALIDARG;
  *text = default_item_;
  return S_OK;
}

HRESULT TEnumFlagPropertyClass::from_text(const YString& text, yq_com::bin_value* value,
                                          const _bin_value_descr& descr, uint32_t, IUnknown*) {
  if (value == nullptr) return E_POINTER;
  std::optional<uint32_t> found;
  for (const TEnumFlagItem& item : items_) {
    if (item.caption == text) {
      found = item.value;
      break;
    }
  }
  // Captions are tried first, so an item captioned "2" wins over an item whose value is 2.
  if (!found) {
    uint32_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text has to be a number that fits and names an item: "12x", " 12" and an empty
    // text are refused here.
    if (ec != std::errc() || end != text.data() + text.size() || !FindItem(n)) return E_INVALIDARG;
    found = n;
  }
  TStoredBinValue typed;
  if (!IntegerAsValue(*found, descr, &typed)) return KV_E_WRONG_VALUE_TYPE;
  return value->Assign(typed);
}
