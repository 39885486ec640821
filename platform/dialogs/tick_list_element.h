// Lists of offered items the user chooses several of: a tick list (each
// item ticked or not; the value is the bit set of the ticked items, item i
// being bit 1 << i) and a pick list (the chosen items in the user's order;
// the value is their ids in that order). Both take a scripted answer that
// names the items by their captions, ";" between them, "" for none:
// "Select=PostProcessed;Adjusted", "Columns=Name;Northing;Easting".
#pragma once

#include <optional>
#include <vector>

#include "platform/dialogs/dialog_element.h"

// Finds the items an answer names: each caption exactly, or else ignoring
// case; empty when one names no item.
std::optional<std::vector<size_t>> ParseItemCaptions(const std::vector<YString>& captions, std::string_view text);

class CTickListDialogElem : public CDialogElement {
 public:
  // At most 32 items: the value is a 32-bit set.
  CTickListDialogElem(YString name, int32_t id, std::vector<YString> items, HINSTANCE instance);
  const std::vector<YString>& GetItems() const { return items_; }
  // The element's ticks (after TransferElemData(true)), or the control's.
  uint32_t GetTicks() const { return ticks_; }
  uint32_t GetControlTicks() const { return control_ticks_; }
  // Ticks in the control and the element.
  void SetTicks(uint32_t ticks) { ticks_ = control_ticks_ = ticks; }

  bool TransferElemData(bool save) override;
  // The ticks as an unsigned 32-bit value.
  bool GetBinValue(yq_com::bin_value& value) const override;
  // Any integer value is taken as the bit set; the empty value ticks none.
  bool SetBinValue(const yq_com::bin_value& value) override;
  bool AcceptsInput(std::string_view text) const override;
  bool PutInput(std::string_view text) override;
  bool IsClassOf(std::string_view class_name) const override;

 private:
  std::optional<uint32_t> ParseTicks(std::string_view text) const;
  std::vector<YString> items_;
  uint32_t ticks_ = 0;
  uint32_t control_ticks_ = 0;
};

class CPickListDialogElem : public CDialogElement {
 public:
  struct Item {
    YString caption;
    int32_t id = 0;
  };
  CPickListDialogElem(YString name, int32_t id, std::vector<Item> items, HINSTANCE instance);
  const std::vector<Item>& GetItems() const { return items_; }
  // The most items the user may choose (the room the property has); 0: any.
  void SetCapacity(size_t capacity) { capacity_ = capacity; }
  // The chosen ids in order: the element's (after TransferElemData(true))
  // or the control's.
  const std::vector<int32_t>& GetChosen() const { return chosen_; }
  const std::vector<int32_t>& GetControlChosen() const { return control_chosen_; }
  // Sets the control and the element; ids that name no item are dropped.
  void SetChosen(const std::vector<int32_t>& ids);

  bool TransferElemData(bool save) override;
  bool AcceptsInput(std::string_view text) const override;
  bool PutInput(std::string_view text) override;
  bool IsClassOf(std::string_view class_name) const override;

 private:
  std::optional<std::vector<int32_t>> ParseChosen(std::string_view text) const;
  std::vector<Item> items_;
  size_t capacity_ = 0;
  std::vector<int32_t> chosen_;
  std::vector<int32_t> control_chosen_;
};
