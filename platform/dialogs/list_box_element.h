// A list box: entries with a text and item data, selected one at a time or
// several at once as the style says (LBS_MULTIPLESEL or LBS_EXTENDEDSEL:
// several). With LBS_SORT a string added goes to its place in the order
// (letters compared ignoring case); a string inserted at an index stays
// there. Changing the selection in code tells nobody; a user's pick and
// double click reach the dialog (LBN_SELCHANGE, LBN_DBLCLK) when the style
// has LBS_NOTIFY.
//
// A scripted answer "name=text" picks the entry of that text (exactly, or
// else ignoring case); a multiple-selection box takes "a;b" and selects
// exactly those, "name=" selects none.
#pragma once

#include <optional>
#include <vector>

#include "platform/dialogs/dialog_element.h"
#include "platform/ui/control_styles.h"

class CListBoxDialogElem : public CDialogElement {
 public:
  // `visible_rows` is the height the box asks for, in entries.
  CListBoxDialogElem(YString name, int32_t id, int32_t visible_rows, uint32_t flags, DWORD style,
                     HINSTANCE instance);

  DWORD GetStyle() const { return style_; }
  int32_t GetVisibleRows() const { return visible_rows_; }
  bool IsMultipleSelection() const { return (style_ & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

  // The new entry's index: at its sorted place with LBS_SORT, else last.
  int32_t AddString(const YString& text, uintptr_t data = 0);
  // At `index` (-1: last) whatever the style; LB_ERR past the end.
  int32_t InsertString(int32_t index, const YString& text, uintptr_t data = 0);
  // The number of entries left, LB_ERR for no such entry.
  int32_t DeleteString(int32_t index);
  void ResetContent();
  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  YString GetText(int32_t index) const;
  // The first entry after `start` (-1: from the first) whose whole text
  // equals `text` ignoring case; LB_ERR when none.
  int32_t FindStringExact(int32_t start, std::string_view text) const;
  uintptr_t GetItemData(int32_t index) const;
  bool SetItemData(int32_t index, uintptr_t data);

  // The selected entry of a single-selection box (LB_ERR for none, and
  // always for a multiple-selection box, as the control answers).
  int32_t GetCurSel() const;
  // Selects one entry (-1: none) of a single-selection box; LB_ERR for a
  // multiple-selection box or an index past the end.
  int32_t SetCurSel(int32_t index);
  // Whether the entry is selected, in either kind of box.
  bool GetSel(int32_t index) const;
  // Selects or deselects one entry (-1: every entry of a multiple-selection
  // box). In a single-selection box selecting an entry deselects the one
  // selected before. LB_ERR for no such entry.
  int32_t SetSel(int32_t index, bool select);
  int32_t GetSelCount() const;
  std::vector<int32_t> GetSelItems() const;

  // What the user does: a click selects the entry (the only one in a
  // single-selection box; in a multiple-selection box it toggles), a double
  // click selects it and then sends LBN_DBLCLK. False for no such entry.
  bool Click(int32_t index);
  bool DoubleClick(int32_t index);

  bool AcceptsInput(std::string_view text) const override;
  bool PutInput(std::string_view text) override;
  bool AcceptsPick(std::string_view text) const override;
  bool Pick(std::string_view text, bool double_click) override;
  bool IsClassOf(std::string_view class_name) const override;

 private:
  struct Item {
    YString text;
    uintptr_t data = 0;
    bool selected = false;
  };
  bool Valid(int32_t index) const { return index >= 0 && index < GetCount(); }
  // The entry a user means by that text: the exact one first.
  int32_t IndexOfPick(std::string_view text) const;
  // The entries a scripted answer names; empty when one is not there.
  std::optional<std::vector<int32_t>> ParsePicks(std::string_view text) const;
  void Notify(int32_t code);

  int32_t visible_rows_;
  DWORD style_;
  std::vector<Item> items_;
};
