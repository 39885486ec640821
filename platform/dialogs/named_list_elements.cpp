/*
 * Builds labelled list boxes and combo boxes on the plain list box. For a combo box
 * CListDialogElem keeps the field's text beside the inherited selection: SetCurrentSel, PutInput
 * and Pick copy the chosen entry's text into the field, while SetEditText goes the other way and
 * looks for an entry to match the text. The two named elements are containers that create a label
 * and a list in one row, and they answer lookups by their own name or control id with the list.
 */
#include "platform/dialogs/named_list_elements.h"

#include "platform/ui/control_styles.h"

namespace {
// A combo box chooses one entry whatever its style says.
DWORD SelectionStyleOf(CListDialogElem::Kind kind, DWORD style) {
  // For a combo box 0x200800 becomes 0x200000, so the inherited code treats it as
  // single-selection.
  return kind == CListDialogElem::Kind::kComboBox ? (style & ~DWORD{LBS_MULTIPLESEL | LBS_EXTENDEDSEL}) : style;
}
}  // namespace

// The base class gets the style without LBS_SORT, so entries keep the order they were added in.
// list_style_ keeps the style as given, and the selection code does not read it.
CListDialogElem::CListDialogElem(YString name, int32_t id, Kind kind, DWORD style, int32_t visible_rows,
                                 uint32_t flags, HINSTANCE instance)
    : CListBoxDialogElem(std::move(name), id, visible_rows, flags,
                         SelectionStyleOf(kind, style) & ~DWORD{LBS_SORT}, instance),
      kind_(kind),
      list_style_(style) {}

int32_t CListDialogElem::AddItem(const YString& text, uint32_t value, bool selected) {
  const int32_t index = InsertString(-1, text, value);
  if (selected && IsComboBox())
    SetCurrentSel(index);  // the field shows the chosen entry, as CB_SETCURSEL does
  else if (selected)
    SetSel(index, true);
  return index;
}

int32_t CListDialogElem::FindItem(std::string_view text) const {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (std::string_view(GetText(i)) == text) return i;
  return -1;
}

int32_t CListDialogElem::GetCurrentSel() const {
  const int32_t index = GetCurSel();
  return index == LB_ERR ? -1 : index;
}

bool CListDialogElem::SetCurrentSel(int32_t index) {
  if (IsMultipleSelection()) return false;
  // SetCurSel answers LB_ERR for a cleared selection as well as for a bad index, so -1 has to be
  // told apart: -1 succeeds and empties a combo's field, -2 fails.
  if (SetCurSel(index) == LB_ERR && index != -1) return false;
  if (IsComboBox()) edit_text_ = index >= 0 ? GetText(index) : YString();
  return true;
}

YString CListDialogElem::GetEditText() const {
  // A list box has no field, so its text is worked out from the selection and edit_text_ is not
  // used.
  if (!IsComboBox()) return GetCurrentSel() >= 0 ? GetText(GetCurrentSel()) : YString();
  return edit_text_;
}

// For a text that no entry has, FindItem gives -1 and SetCurSel clears the choice while the typed
// text stays. SetCurrentSel would not do here, because it would empty the field again.
void CListDialogElem::SetEditText(const YString& text) {
  edit_text_ = text;
  if (!IsComboBox()) return;
  // The field and the list agree: an entry of exactly that text is the
  // chosen one, any other text chooses none.
  SetCurSel(FindItem(text));
}

bool CListDialogElem::AcceptsInput(std::string_view text) const {
  if (TakesTypedText()) return true;
  return CListBoxDialogElem::AcceptsInput(text);
}

bool CListDialogElem::PutInput(std::string_view text) {
  // Typed text is taken even when no entry matches, and this path sends no LBN_SELCHANGE.
  if (TakesTypedText()) {
    SetEditText(YString(text));
    return true;
  }
  if (!CListBoxDialogElem::PutInput(text)) return false;
  if (IsComboBox()) edit_text_ = GetCurrentSel() >= 0 ? GetText(GetCurrentSel()) : YString();
  return true;
}

bool CListDialogElem::Pick(std::string_view text, bool double_click) {
  if (!CListBoxDialogElem::Pick(text, double_click)) return false;
  // The field takes the entry's own spelling: picking "static" where the entry is "Static" shows
  // "Static".
  if (IsComboBox() && GetCurrentSel() >= 0) edit_text_ = GetText(GetCurrentSel());
  return true;
}

bool CListDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CListDialogElem" || CListBoxDialogElem::IsClassOf(class_name);
}

CNamedListBoxDialogElem::CNamedListBoxDialogElem(YString name, int32_t id, double label_share,
                                                 int32_t visible_rows, int32_t columns, DWORD style,
                                                 HINSTANCE instance)
    : CContainerDialogElem(name, id, 0, 0, instance) {
  (void)columns;  // one column of entries in the model
  SetRowsCount(1);
  // The label is no control: it answers no control id.
  label_ = new CStaticDialogElem(name, 0, 0, instance);
  AddItem(label_, 0, label_share, true);
  list_ = new CListDialogElem("", id, CListDialogElem::Kind::kListBox, style, visible_rows, 0, instance);
  // The two shares add up to 1, so a label_share of 0.3 leaves 0.7 for the list.
  AddItem(list_, 0, 1.0 - label_share, true);
}

// FindElement compares the container's name and the label holds its own, so both have to change
// together.
void CNamedListBoxDialogElem::SetName(const YString& name) {
  CContainerDialogElem::SetName(name);
  label_->SetName(name);
}

bool CNamedListBoxDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CNamedListBoxDialogElem" || CContainerDialogElem::IsClassOf(class_name);
}

CDialogElement* CNamedListBoxDialogElem::FindElement(std::string_view name) {
  if (!name.empty() && name == GetName()) return list_;
  return CContainerDialogElem::FindElement(name);
}

// The container was made with the same control id, so the list is tested before the inherited
// lookup.
CDialogElement* CNamedListBoxDialogElem::FindElementById(int32_t id) {
  if (id == list_->GetCtrlId()) return list_;
  return CContainerDialogElem::FindElementById(id);
}

CNamedComboBoxDialogElem::CNamedComboBoxDialogElem(YString name, int32_t id, int32_t drop_rows, double label_share,
                                                   HINSTANCE instance)
    : CContainerDialogElem(name, id, 0, 0, instance), drop_rows_(drop_rows) {
  SetRowsCount(1);
  label_ = new CStaticDialogElem(name, 0, 0, instance);
  AddItem(label_, 0, label_share, true);
  // Style 0 makes a single choice. The flags start at 0 too, and TakesTypedText reads them from
  // this inner element, so kComboTypedText has to be set on the combo and not on the container.
  combo_ = new CListDialogElem("", id, CListDialogElem::Kind::kComboBox, 0, drop_rows, 0, instance);
  AddItem(combo_, 0, 1.0 - label_share, true);
}

void CNamedComboBoxDialogElem::SetName(const YString& name) {
  CContainerDialogElem::SetName(name);
  label_->SetName(name);
}

bool CNamedComboBoxDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CNamedComboBoxDialogElem" || CContainerDialogElem::IsClassOf(class_name);
}

// Answering the combo itself lets a scripted "name=text" reach its PutInput, which keeps field and
// choice in step.
CDialogElement* CNamedComboBoxDialogElem::FindElement(std::string_view name) {
  if (!name.empty() && name == GetName()) return combo_;
  return CContainerDialogElem::FindElement(name);
}

CDialogElement* CNamedComboBoxDialogElem::FindElementById(int32_t id) {
  if (id == combo_->GetCtrlId()) return combo_;
  return CContainerDialogElem::FindElementById(id);
}
