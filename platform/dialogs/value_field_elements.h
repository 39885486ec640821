// The standard editor's fields for numbers with decimals and for texts.
// Each is an edit field with two parts in its row, the caption (item 0,
// the element's name) and the value (item 1); a layout hook shares the row
// between them. Nothing is laid out from the shares: they are kept for
// whoever asks.
#pragma once

#include "platform/dialogs/edit_element.h"

class CValueFieldDialogElem : public CEditDialogElem {
 public:
  static constexpr int32_t kCaptionItem = 0;
  static constexpr int32_t kValueItem = 1;

  CValueFieldDialogElem(YString name, int32_t id, uint32_t flags, HINSTANCE instance)
      : CEditDialogElem(std::move(name), id, flags, instance) {}

  // The share of the row item 0 or 1 gets; false for another item.
  bool SetItemShare(int32_t item, double share);
  double GetItemShare(int32_t item) const;
  // The longest text the field takes, in characters; 0 for no limit.
  void SetTextLimit(size_t limit) { text_limit_ = limit; }
  size_t GetTextLimit() const { return text_limit_; }

  bool AcceptsInput(std::string_view text) const override;
  bool PutInput(std::string_view text) override;
  bool IsClassOf(std::string_view class_name) const override;

 private:
  double shares_[2] = {0.5, 0.5};
  size_t text_limit_ = 0;
};

// A number with decimals, shown as text.
class CDoubleDialogElem : public CValueFieldDialogElem {
 public:
  using CValueFieldDialogElem::CValueFieldDialogElem;
  // Decimals after the point the field shows; kept for the property class
  // that formats its text (-1: as the class likes).
  void SetDecimals(int32_t decimals) { decimals_ = decimals; }
  int32_t GetDecimals() const { return decimals_; }
  bool IsClassOf(std::string_view class_name) const override;

 private:
  int32_t decimals_ = -1;
};

class CStringDialogElem : public CValueFieldDialogElem {
 public:
  using CValueFieldDialogElem::CValueFieldDialogElem;
  bool IsClassOf(std::string_view class_name) const override;
};
