// Property classes whose values are items of a list: an enumeration (the
// value is the item's index) and its yes/no kind.
#pragma once

#include <vector>

#include "platform/framework/propclass/property_class.h"

class TEnumPropertyClass : public TPropertyClass {
 public:
  TEnumPropertyClass() = default;

  // The items' texts, the text of a value that names no item (empty: such a
  // value has no text), the creator (taken, may be null) and a flag kept
  // for the dialogs. Any string type that converts to YString will do.
  template <class S>
  HRESULT Init(const S* items, uint32_t count, const S& default_item, TPropertyDialogElemCreator* creator,
               bool flag) {
    if (items == nullptr && count != 0) return E_POINTER;
    std::vector<YString> texts;
    texts.reserve(count);
    for (uint32_t i = 0; i < count; ++i) texts.push_back(YString(items[i]));
    return InitItems(std::move(texts), YString(default_item), creator, flag);
  }
  HRESULT InitItems(std::vector<YString> items, YString default_item, TPropertyDialogElemCreator* creator,
                    bool flag);

  uint32_t GetItemCount() const { return static_cast<uint32_t>(items_.size()); }
  const YString& GetItem(uint32_t index) const { return items_.at(index); }
  const YString& GetDefaultItem() const { return default_item_; }
  bool GetFlag() const { return flag_; }

  // An integer value of any width: its item's text; E_INVALIDARG for an
  // index without an item when there is no default text.
  HRESULT as_text(YString* text, const yq_com::bin_value& value, const _bin_value_descr& descr, uint32_t flags,
                  IUnknown* environment) override;
  // An item's text (exactly) or its index in decimal, as a value of `descr`.
  HRESULT from_text(const YString& text, yq_com::bin_value* value, const _bin_value_descr& descr, uint32_t flags,
                    IUnknown* environment) override;
  int32_t get_kind() override { return 1; }

 private:
  std::vector<YString> items_;
  YString default_item_;
  bool flag_ = false;
};

// A bool shown as "No" (0) or "Yes" (any other value).
class TYesNoPropertyClass : public TEnumPropertyClass {
 public:
  TYesNoPropertyClass();
  HRESULT as_text(YString* text, const yq_com::bin_value& value, const _bin_value_descr& descr, uint32_t flags,
                  IUnknown* environment) override;
};
