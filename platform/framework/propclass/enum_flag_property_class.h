// A property class over a list of flag items, each a caption and a value of
// its own (a report's column id, for instance): a property's value, or each
// element of an array property, names one item by that value. The dialog
// element that picks items (the column chooser) reads the items from here
// and writes the chosen values into the property's elements.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/framework/propclass/property_class.h"

struct TEnumFlagItem {
  YString caption;
  uint32_t value = 0;
};

// get_kind of a class whose values name items by their value rather than
// by their position.
inline constexpr int32_t kPropertyClassKindFlagItems = 2;

class TEnumFlagPropertyClass : public TPropertyClass {
 public:
  TEnumFlagPropertyClass() = default;

  // Copies the items (in their order: the order the dialog offers them),
  // keeps the text of a value that names no item (empty: such a value has
  // no text), takes the creator (may be null) and keeps the flag for the
  // dialogs.
  HRESULT Init(const TEnumFlagItem* items, uint32_t count, const YString& default_item,
               TPropertyDialogElemCreator* creator, bool flag);

  uint32_t GetItemCount() const { return static_cast<uint32_t>(items_.size()); }
  // index below GetItemCount.
  const TEnumFlagItem& GetItem(uint32_t index) const { return items_.at(index); }
  const std::vector<TEnumFlagItem>& GetItems() const { return items_; }
  const YString& GetDefaultItem() const { return default_item_; }
  bool GetFlag() const { return flag_; }
  // The position of the first item with that value; none when no item has it.
  std::optional<uint32_t> FindItem(uint32_t value) const;

  // An integer value of any width: the caption of its item, else the
  // default text; E_INVALIDARG when neither exists. An empty value: the
  // empty text.
  HRESULT as_text(YString* text, const yq_com::bin_value& value, const _bin_value_descr& descr, uint32_t flags,
                  IUnknown* environment) override;
  // An item's caption (exactly) or a value in decimal that names an item,
  // as a value of `descr`.
  HRESULT from_text(const YString& text, yq_com::bin_value* value, const _bin_value_descr& descr, uint32_t flags,
                    IUnknown* environment) override;
  int32_t get_kind() override { return kPropertyClassKindFlagItems; }

 private:
  std::vector<TEnumFlagItem> items_;
  YString default_item_;
  bool flag_ = false;
};
