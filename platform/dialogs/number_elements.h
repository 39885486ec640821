// Whole-number fields: the spin-edit control, and the row that labels one
// (a caption item and a spin-edit item).
#pragma once

#include <optional>

#include "platform/dialogs/basic_elements.h"
#include "platform/dialogs/container_element.h"

// A whole number the user types or spins within [min, max], or nothing
// while the field is empty. Its value is a signed 32-bit integer; any
// integer value is taken, so a stored value outside the range still shows.
class CSpinEditDialogElem : public CDialogElement {
 public:
  CSpinEditDialogElem(YString name, int32_t id, int32_t initial, int32_t min, int32_t max, uint32_t flags,
                      HINSTANCE instance);
  int32_t GetMin() const { return min_; }
  int32_t GetMax() const { return max_; }
  // The element's number; empty while the field is.
  std::optional<int32_t> GetNumber() const;
  void SetNumber(int32_t number);
  // Clears the field and the element's data.
  void SetEmpty();
  bool IsEmpty() const { return ElemValue().IsEmpty(); }

  // Takes an integer or bool value of any width, or the empty value.
  bool SetBinValue(const yq_com::bin_value& value) override;
  // Decimal digits (a leading minus allowed) within the range, or nothing
  // (spaces aside) to clear the field.
  bool AcceptsInput(std::string_view text) const override;
  bool PutInput(std::string_view text) override;
  bool IsClassOf(std::string_view class_name) const override;

 private:
  std::optional<int32_t> ParseInput(std::string_view text, bool* empty) const;
  int32_t min_;
  int32_t max_;
};

// A labelled whole-number field in one row: item 0 the caption (the
// element's name), item 1 the spin-edit with the control id. The caption
// takes `caption_share` of the row. The name finds the spin-edit, so a
// scripted answer "caption=value" types into it.
class CIntDialogElem : public CContainerDialogElem {
 public:
  CIntDialogElem(YString name, int32_t id, int32_t initial, int32_t min, int32_t max, double caption_share,
                 uint32_t flags = 0, HINSTANCE instance = nullptr);
  // The same without element flags, as the report modules build theirs.
  CIntDialogElem(YString name, int32_t id, int32_t initial, int32_t min, int32_t max, double caption_share,
                 HINSTANCE instance)
      : CIntDialogElem(std::move(name), id, initial, min, max, caption_share, 0, instance) {}

  CSpinEditDialogElem* GetSpinEdit() const { return spin_; }
  // Item 0 of the row: the caption, or whatever a deriving element put in
  // its place.
  CDialogElement* GetCaptionItem() const { return GetItem(0, 0); }

  // The name is the caption's text as well.
  void SetName(const YString& name) override;
  bool GetBinValue(yq_com::bin_value& value) const override;
  bool SetBinValue(const yq_com::bin_value& value) override;
  bool IsClassOf(std::string_view class_name) const override;
  CDialogElement* FindElement(std::string_view name) override;
  // The control id is the spin-edit's.
  CDialogElement* FindElementById(int32_t id) override;

 private:
  CSpinEditDialogElem* spin_;
};
