/*
 * Keeps the entries of a list box in one vector, with text, data and a selected flag together, so
 * a selection moves with its entry when others are inserted or deleted. The calls for code change
 * the flags silently, while Click, DoubleClick, Pick and PutInput also go through Notify. Text
 * from a user becomes an index in IndexOfPick first; Pick then acts like a click on that entry,
 * and PutInput replaces the whole selection.
 */
#include "platform/dialogs/list_box_element.h"

#include <algorithm>

namespace {

// Folds only A to Z and leaves other bytes alone, so the result does not depend on the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// The bytes are compared as unsigned, so those above 127 sort after the ASCII letters even where
// char is signed.
bool LessNoCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(Lower(x)) < static_cast<unsigned char>(Lower(y));
  });
}

}  // namespace

CListBoxDialogElem::CListBoxDialogElem(YString name, int32_t id, int32_t visible_rows, uint32_t flags, DWORD style,
                                       HINSTANCE instance)
    : CDialogElement(std::move(name), id, flags, instance), visible_rows_(visible_rows), style_(style) {}

int32_t CListBoxDialogElem::AddString(const YString& text, uintptr_t data) {
  auto at = items_.end();
  // upper_bound puts a new text behind its equals: adding "B" to "a", "b", "c" answers 2. The
  // binary search relies on the entries being in order already.
  if ((style_ & LBS_SORT) != 0)
    at = std::upper_bound(items_.begin(), items_.end(), text,
                          [](const YString& t, const Item& item) { return LessNoCase(t, item.text); });
  return static_cast<int32_t>(items_.insert(at, Item{text, data, false}) - items_.begin());
}

int32_t CListBoxDialogElem::InsertString(int32_t index, const YString& text, uintptr_t data) {
  // -1 is resolved before the range check, and an index equal to the count passes it and appends.
  if (index == -1) index = GetCount();
  if (index < 0 || index > GetCount()) return LB_ERR;
  items_.insert(items_.begin() + index, Item{text, data, false});
  return index;
}

int32_t CListBoxDialogElem::DeleteString(int32_t index) {
  if (!Valid(index)) return LB_ERR;
  items_.erase(items_.begin() + index);
  return GetCount();
}

void CListBoxDialogElem::ResetContent() { items_.clear(); }

YString CListBoxDialogElem::GetText(int32_t index) const {
  return Valid(index) ? items_[static_cast<size_t>(index)].text : YString();
}

int32_t CListBoxDialogElem::FindStringExact(int32_t start, std::string_view text) const {
  // The search does not wrap: with five entries a start of 2 looks at 3 and 4 only.
  for (int32_t i = std::max(start + 1, 0); i < GetCount(); ++i)
    if (EqualsNoCase(items_[static_cast<size_t>(i)].text, text)) return i;
  return LB_ERR;
}

uintptr_t CListBoxDialogElem::GetItemData(int32_t index) const {
  return Valid(index) ? items_[static_cast<size_t>(index)].data : 0;
}

bool CListBoxDialogElem::SetItemData(int32_t index, uintptr_t data) {
  if (!Valid(index)) return false;
  items_[static_cast<size_t>(index)].data = data;
  return true;
}

int32_t CListBoxDialogElem::GetCurSel() const {
  if (IsMultipleSelection()) return LB_ERR;
  for (int32_t i = 0; i < GetCount(); ++i)
    if (items_[static_cast<size_t>(i)].selected) return i;
  return LB_ERR;
}

int32_t CListBoxDialogElem::SetCurSel(int32_t index) {
  // The checks come before the clearing, so a refused index leaves the selection as it was.
  if (IsMultipleSelection() || index < -1 || index >= GetCount()) return LB_ERR;
  for (Item& item : items_) item.selected = false;
  if (index == -1) return LB_ERR;  // as the control answers a cleared selection
  items_[static_cast<size_t>(index)].selected = true;
  return index;
}

bool CListBoxDialogElem::GetSel(int32_t index) const {
  return Valid(index) && items_[static_cast<size_t>(index)].selected;
}

int32_t CListBoxDialogElem::SetSel(int32_t index, bool select) {
  // In a single-selection box -1 falls through to the Valid check and answers LB_ERR.
  if (index == -1 && IsMultipleSelection()) {
    for (Item& item : items_) item.selected = select;
    return 0;
  }
  if (!Valid(index)) return LB_ERR;
  if (select && !IsMultipleSelection())
    for (Item& item : items_) item.selected = false;
  items_[static_cast<size_t>(index)].selected = select;
  return 0;
}

int32_t CListBoxDialogElem::GetSelCount() const {
  return static_cast<int32_t>(std::count_if(items_.begin(), items_.end(), [](const Item& i) { return i.selected; }));
}

std::vector<int32_t> CListBoxDialogElem::GetSelItems() const {
  std::vector<int32_t> selected;
  for (int32_t i = 0; i < GetCount(); ++i)
    if (items_[static_cast<size_t>(i)].selected) selected.push_back(i);
  return selected;
}

void CListBoxDialogElem::Notify(int32_t code) {
  if ((style_ & LBS_NOTIFY) != 0) NotifyDialog(code);
}

bool CListBoxDialogElem::Click(int32_t index) {
  if (!Valid(index)) return false;
  // The new state goes through SetSel, which clears the other entries of a single-selection box.
  // The message follows even when the entry was selected already.
  SetSel(index, IsMultipleSelection() ? !GetSel(index) : true);
  Notify(LBN_SELCHANGE);
  return true;
}

// An unselected entry sends LBN_SELCHANGE and then LBN_DBLCLK, a selected one only LBN_DBLCLK;
// another Click there would deselect it in a multiple-selection box.
bool CListBoxDialogElem::DoubleClick(int32_t index) {
  if (!Valid(index)) return false;
  // The first click of the two selects; the second one leaves it so.
  if (!GetSel(index)) Click(index);
  Notify(LBN_DBLCLK);
  return true;
}

// Two passes let an exact match win over an earlier one that differs in case: with "ab" and "AB",
// the text "AB" answers 1.
int32_t CListBoxDialogElem::IndexOfPick(std::string_view text) const {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (items_[static_cast<size_t>(i)].text == text) return i;
  return FindStringExact(-1, text);
}

std::optional<std::vector<int32_t>> CListBoxDialogElem::ParsePicks(std::string_view text) const {
  std::vector<int32_t> picks;
  // A single-selection box takes the text whole, so an entry's text may contain a semicolon there.
  if (!IsMultipleSelection()) {
    const int32_t index = IndexOfPick(text);
    if (index == LB_ERR) return std::nullopt;
    return std::vector<int32_t>{index};
  }
  // "a;b" gives two indexes, and "a;" gives one because nothing is left after the separator. One
  // unknown part refuses the whole answer, while an empty text gives an empty vector, which is a
  // valid choice of none.
  while (!text.empty()) {
    const size_t end = text.find(';');
    const int32_t index = IndexOfPick(text.substr(0, end));
    if (index == LB_ERR) return std::nullopt;
    picks.push_back(index);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return picks;
}

bool CListBoxDialogElem::AcceptsInput(std::string_view text) const { return ParsePicks(text).has_value(); }

bool CListBoxDialogElem::PutInput(std::string_view text) {
  // Parsing finishes before any flag is cleared, so a refused answer changes nothing. The dialog
  // gets one message however many entries are picked.
  std::optional<std::vector<int32_t>> picks = ParsePicks(text);
  if (!picks) return false;
  for (Item& item : items_) item.selected = false;
  for (int32_t index : *picks) items_[static_cast<size_t>(index)].selected = true;
  Notify(LBN_SELCHANGE);
  return true;
}

bool CListBoxDialogElem::AcceptsPick(std::string_view text) const { return IndexOfPick(text) != LB_ERR; }

bool CListBoxDialogElem::Pick(std::string_view text, bool double_click) {
  const int32_t index = IndexOfPick(text);
  if (index == LB_ERR) return false;
  if (double_click) return DoubleClick(index);
  // A plain click on an entry of a multiple-selection box would toggle it:
  // a pick means "this one, selected".
  if (IsMultipleSelection() && GetSel(index)) {
    Notify(LBN_SELCHANGE);
    return true;
  }
  return Click(index);
}

bool CListBoxDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CListBoxDialogElem" || CDialogElement::IsClassOf(class_name);
}
