// The standard editor's fields for numbers with decimals and for texts.
// Each is an edit field with two parts in its row, the caption (item 0,
// the element's name) and the value (item 1); a layout hook shares the row
// between them. Nothing is laid out from the shares: they are kept for
// whoever asks.
#pragma once

#include <optional>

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

// A number with decimals, shown as text with a number of digits after the
// point. Typed text must be a number ("." or "," before the decimals) or
// nothing.
class CDoubleDialogElem : public CValueFieldDialogElem {
 public:
  using CValueFieldDialogElem::CValueFieldDialogElem;
  // The criteria dialogs' form: label, id, the value, a flag the model
  // keeps, the digits after the point, the shares of label and value.
  CDoubleDialogElem(YString name, int32_t id, double value, bool flag, int32_t signs_after_pt, double label_share,
                    double value_share, HINSTANCE instance);
  // Digits after the point the field shows (-1: as many as the value
  // needs, up to 15 significant). The shown value is written again.
  void SetSignsAfterPt(int32_t signs);
  int32_t GetSignsAfterPt() const { return decimals_; }
  // The same without writing the shown value again (the property editors
  // format their text through the property class).
  void SetDecimals(int32_t decimals) { decimals_ = decimals; }
  int32_t GetDecimals() const { return decimals_; }
  bool GetFlag() const { return flag_; }

  // The number in the field; nothing while it holds none.
  std::optional<double> GetNumber() const;
  // The number in the field, 0 while it holds none.
  double GetValue() const { return GetNumber().value_or(0.0); }
  void SetValue(double value);

  bool AcceptsInput(std::string_view text) const override;
  bool IsClassOf(std::string_view class_name) const override;

 private:
  int32_t decimals_ = -1;
  bool flag_ = false;
};

// A text field. GetTextElem gives the edit control the dialogs set up
// after the layout: the field itself.
class CStringDialogElem : public CValueFieldDialogElem {
 public:
  using CValueFieldDialogElem::CValueFieldDialogElem;
  // The criteria dialogs' form: label, id, initial text, the longest text
  // (0: no limit), the label's share of the row, a count of lines and
  // element flags the model keeps.
  CStringDialogElem(YString name, int32_t id, const YString& initial, size_t text_limit, double label_share,
                    int32_t lines, uint32_t flags, HINSTANCE instance);
  CEditDialogElem* GetTextElem() { return this; }
  int32_t GetLines() const { return lines_; }
  bool IsClassOf(std::string_view class_name) const override;

 private:
  int32_t lines_ = 1;
};
