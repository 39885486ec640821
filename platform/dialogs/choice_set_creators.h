// Editors of options that hold several choices: a bit set of the items of
// an enumeration class (the filter creator's tick list), and an ordered
// list of item ids kept in the slots of an array property (the browse
// creator's pick list, as the report column sets are chosen).
#pragma once

#include <optional>
#include <vector>

#include "platform/dialogs/dialog_com_element.h"
#include "platform/dialogs/property_element.h"
#include "platform/dialogs/tick_list_element.h"
#include "platform/framework/propclass/enum_flag_property_class.h"
#include "platform/framework/propclass/enum_property_class.h"

// A tick list of the class's items; the property's value is the bit set of
// the ticked ones (item i is bit 1 << i) in the property's integer type.
class TFilterPropertyDialogElem : public TBasePropertyDialogElem {
 public:
  TFilterPropertyDialogElem(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags,
                            IUnknown* environment, POExecutionContext* ctx, TEnumPropertyClass* items);
  bool IsClassOf(std::string_view class_name) const override;

 protected:
  bool ShowValue(const yq_com::bin_value& value) override;
  bool ReadEditedValue(TStoredBinValue* out) const override;
};

class TFilterPropertyDialogElemCreator : public TPropertyDialogElemCreator {
 public:
  // Over the class whose items are offered (not held: the class owns its
  // creator); null takes the items of the property's own class.
  explicit TFilterPropertyDialogElemCreator(TEnumPropertyClass* items) : items_(items) {}
  // E_POINTER for a null set or output; several objects are edited at once.
  HRESULT create_element(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags, IUnknown* environment,
                         POExecutionContext* ctx, IDialogElement** out) override;

 private:
  TEnumPropertyClass* items_;
};

// How the slots of the array property hold the chosen items.
enum TBrowseStyle : int32_t {
  // Slot i holds the id of the i-th chosen item, the slot after the last
  // chosen one holds 0 and so do the rest (0 and 0xFFFF end the list when
  // it is read).
  kBrowseIdList = 0,
  // Slot i belongs to item i of the class and holds that item's position
  // among the chosen ones, 0xFFFF when it is not chosen (a list's column
  // set): the chosen items are those not 0xFFFF, in position order.
  kBrowsePositions = 1,
};

// The chosen items of a pick list in the slots of an array property, as
// the style says. A set of objects shows their common list, none when they
// differ.
class TBrowsePropertyDialogElem : public TBasePropertyDialogElem {
 public:
  TBrowsePropertyDialogElem(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags,
                            IUnknown* environment, POExecutionContext* ctx, std::vector<CPickListDialogElem::Item> items,
                            int32_t style = kBrowseIdList);

  // The number of slots of the property in the first object: its
  // dimensions, or the slots it answers when it gives no dimensions.
  size_t GetSlotCount() const { return slots_; }
  bool IsDirty() const override;
  // S_OK when every object takes every slot's new value, else the first
  // refusal (E_INVALIDARG for more choices than slots).
  HRESULT CheckCurrentInput() const override;
  bool SaveData() override;
  bool IsClassOf(std::string_view class_name) const override;

 protected:
  // Shows the objects' lists, whatever single value the base read.
  bool ShowValue(const yq_com::bin_value& value) override;

 private:
  CPickListDialogElem* Picker() const;
  // The slot values that hold `ids`: the ids, a 0, then zeros; by
  // positions, each item's place among `ids` or 0xFFFF.
  std::vector<TStoredBinValue> SlotValues(const std::vector<int32_t>& ids) const;
  // The chosen ids the slots hold; empty when a slot cannot be read.
  std::optional<std::vector<int32_t>> ReadChosen(IPropertyObject* object) const;
  std::vector<int32_t> item_ids_;  // in the class's order
  int32_t style_;
  size_t slots_ = 0;
  std::vector<int32_t> shown_ids_;
};

// The column chooser: a pick list of the flag items of a class (caption and
// value, in the class's order) whose chosen values go into the slots of the
// array property.
class TBrowsePropertyDialogElemCreator : public TPropertyDialogElemCreator {
 public:
  // Over the class whose items are offered (not held: the class owns its
  // creator); null takes the items of the property's own class. The style
  // (TBrowseStyle) says how the slots hold the chosen items.
  TBrowsePropertyDialogElemCreator(TEnumFlagPropertyClass* items, int32_t style) : items_(items), style_(style) {}
  int32_t GetStyle() const { return style_; }
  // E_POINTER for a null set or output; several objects are edited at once.
  HRESULT create_element(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags, IUnknown* environment,
                         POExecutionContext* ctx, IDialogElement** out) override;

 private:
  TEnumFlagPropertyClass* items_;
  int32_t style_;
};
