// A choice among listed texts (a drop-down list or a row of options by its
// style); its value is the chosen item's index as a 32-bit integer, none
// while nothing is chosen.
#pragma once

#include <vector>

#include "platform/dialogs/dialog_element.h"

class CChoiceDialogElem : public CDialogElement {
 public:
  CChoiceDialogElem(YString name, int32_t id, std::vector<YString> items, int32_t style, uint32_t flags,
                    HINSTANCE instance);
  const std::vector<YString>& GetItems() const { return items_; }
  int32_t GetStyle() const { return style_; }
  // The chosen index, -1 for none.
  int32_t GetSelection() const;
  std::vector<YString> GetChoiceTexts() const override { return items_; }
  // The index the control shows (what OK would take), -1 for none.
  int32_t GetShownChoice() const override;

  // Takes an integer index of an item, or the empty value (nothing chosen).
  bool SetBinValue(const yq_com::bin_value& value) override;
  // The user picks an item by its text.
  bool AcceptsInput(std::string_view text) const override;
  bool PutInput(std::string_view text) override;
  bool IsClassOf(std::string_view class_name) const override;

 private:
  int32_t IndexOf(std::string_view text) const;
  std::vector<YString> items_;
  int32_t style_;
};
