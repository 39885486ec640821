// Labelled lists whose entries carry item values: the list box (one or
// several selected) and the combo box (one chosen, or a typed text) of the
// criteria dialogs. Each named element is a row of two items, the label
// (the element's name) and the list with the same control id; the name
// finds the list, so "Method=Static;Kinematic" answers it.
//
// Scripted answers: a list box takes "text" or, with several selectable,
// "a;b" (exactly those, none for an empty value; an unknown text does not
// fit). A combo box takes the text of one of its items; with the element
// flag kComboTypedText it takes any text as the field's text, and an item of
// that text becomes the chosen one.
#pragma once

#include <string_view>

#include "platform/dialogs/basic_elements.h"
#include "platform/dialogs/container_element.h"
#include "platform/dialogs/list_box_element.h"

// List styles the criteria dialogs give (the scroll bar is the model's
// business; the selection kind is not).
inline constexpr DWORD kListStyleExtendedSelection = 0x200800;  // WS_VSCROLL | LBS_EXTENDEDSEL
inline constexpr DWORD kListStyleMultipleSelection = 0x200008;  // WS_VSCROLL | LBS_MULTIPLESEL

// Element flags of the combo box and its named element.
inline constexpr uint32_t kComboTypedText = 0x400;   // the combo's field takes any text
inline constexpr uint32_t kComboAutoScroll = 0x80;   // kept; changes nothing in the model

// The list of a named list box or combo box.
class CListDialogElem : public CListBoxDialogElem {
 public:
  enum class Kind { kListBox, kComboBox };
  CListDialogElem(YString name, int32_t id, Kind kind, DWORD style, int32_t visible_rows, uint32_t flags,
                  HINSTANCE instance);

  Kind GetKind() const { return kind_; }
  bool IsComboBox() const { return kind_ == Kind::kComboBox; }
  // A list box keeps its selection kind from the style it was made with;
  // later styles (the layout's) are kept for whoever asks.
  void SetListStyle(DWORD style) { list_style_ = style; }
  DWORD GetListStyle() const { return list_style_; }

  // Appends an entry (never sorted) with its item value; `selected` selects
  // it (in a combo box or a single-selection box it becomes the only one).
  // The new entry's index.
  int32_t AddItem(const YString& text, uint32_t value, bool selected);
  // The first entry whose text is exactly `text` (byte for byte); -1 when
  // none.
  int32_t FindItem(std::string_view text) const;
  int32_t GetItemCount() const { return GetCount(); }
  YString GetItemText(int32_t index) const { return GetText(index); }
  // 0 for no such entry.
  uint32_t GetItemValue(int32_t index) const { return static_cast<uint32_t>(GetItemData(index)); }
  bool GetItemSel(int32_t index) const { return GetSel(index); }
  bool SetItemSel(int32_t index, bool selected) { return SetSel(index, selected) != LB_ERR; }
  // The chosen entry of a combo box or a single-selection list; -1 for
  // none (and always for a list of several).
  int32_t GetCurrentSel() const;
  bool SetCurrentSel(int32_t index);

  // A combo box's field: the typed text, or the chosen entry's text.
  YString GetEditText() const;
  void SetEditText(const YString& text);
  bool TakesTypedText() const { return IsComboBox() && GetElemFlag(kComboTypedText); }

  bool AcceptsInput(std::string_view text) const override;
  bool PutInput(std::string_view text) override;
  // A combo box's field shows the entry chosen from its list.
  bool Pick(std::string_view text, bool double_click) override;
  bool IsClassOf(std::string_view class_name) const override;

 private:
  Kind kind_;
  DWORD list_style_;
  YString edit_text_;
};

// A label and a list box in one row. `visible_rows` and `columns` size the
// box; `style` says whether several entries can be selected
// (LBS_EXTENDEDSEL or LBS_MULTIPLESEL).
class CNamedListBoxDialogElem : public CContainerDialogElem {
 public:
  CNamedListBoxDialogElem(YString name, int32_t id, double label_share, int32_t visible_rows, int32_t columns,
                          DWORD style, HINSTANCE instance);
  CListDialogElem* GetList() const { return list_; }
  CStaticDialogElem* GetLabel() const { return label_; }

  void SetName(const YString& name) override;
  bool IsClassOf(std::string_view class_name) const override;
  CDialogElement* FindElement(std::string_view name) override;
  // The control id is the list's.
  CDialogElement* FindElementById(int32_t id) override;

 private:
  CStaticDialogElem* label_;
  CListDialogElem* list_;
};

// A label and a combo box in one row. `drop_rows` is how many entries the
// drop-down shows; an empty label (the comparison boxes) still takes its
// share.
class CNamedComboBoxDialogElem : public CContainerDialogElem {
 public:
  CNamedComboBoxDialogElem(YString name, int32_t id, int32_t drop_rows, double label_share, HINSTANCE instance);
  CListDialogElem* GetCombo() const { return combo_; }
  CListDialogElem* GetList() const { return combo_; }
  CStaticDialogElem* GetLabel() const { return label_; }
  int32_t GetDropRows() const { return drop_rows_; }

  // The combo's field.
  YString GetText() const { return combo_->GetEditText(); }
  void SetText(const YString& text) { combo_->SetEditText(text); }

  void SetName(const YString& name) override;
  bool IsClassOf(std::string_view class_name) const override;
  CDialogElement* FindElement(std::string_view name) override;
  // The control id is the combo's.
  CDialogElement* FindElementById(int32_t id) override;

 private:
  CStaticDialogElem* label_;
  CListDialogElem* combo_;
  int32_t drop_rows_;
};
