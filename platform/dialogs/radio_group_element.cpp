/*
 * Keeps a checked flag in each button and makes a press exclusive by handing it to the parent
 * group, which rewrites the flags of its whole row. The control id is the key: AddButton keeps it
 * unique, CheckButton compares it and GetCheckedButton returns it.
 */
#include "platform/dialogs/radio_group_element.h"

void CRadioButtonDialogElem::Press() {
  if (auto* group = dynamic_cast<CRButtonsDialogElem*>(GetParentElem())) {
    group->CheckButton(GetCtrlId());
  } else {
    // Without a parent group there are no neighbours to clear, and a second press leaves the
    // button checked.
    checked_ = true;
  }
}

bool CRadioButtonDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CRadioButtonDialogElem" || CDialogElement::IsClassOf(class_name);
}

CRButtonsDialogElem::CRButtonsDialogElem(YString name, int32_t id, uint32_t flags, HINSTANCE instance)
    : CContainerDialogElem(std::move(name), id, flags, 0, instance) {
  SetRowsCount(1);
}

CRadioButtonDialogElem* CRButtonsDialogElem::ButtonAt(int32_t pos) const {
  // The cast is unchecked, so row 0 must hold nothing but radio buttons.
  return static_cast<CRadioButtonDialogElem*>(GetItem(0, pos));
}

bool CRButtonsDialogElem::AddButton(const YString& text, int32_t id) {
  for (int32_t pos = 0; pos < GetItemCount(0); ++pos)
    if (ButtonAt(pos)->GetCtrlId() == id) return false;
  return AddItem(new CRadioButtonDialogElem(text, id, GetModule()), 0, 1.0, true);
}

int32_t CRButtonsDialogElem::GetCheckedButton() const {
  for (int32_t pos = 0; pos < GetItemCount(0); ++pos)
    if (ButtonAt(pos)->checked_) return ButtonAt(pos)->GetCtrlId();
  return -1;
}

bool CRButtonsDialogElem::CheckButton(int32_t id) {
  bool found = false;
  for (int32_t pos = 0; pos < GetItemCount(0); ++pos) {
    CRadioButtonDialogElem* button = ButtonAt(pos);
    // With ids 1, 2 and 3, checking 2 gives false, true, false.
    button->checked_ = button->GetCtrlId() == id;
    found = found || button->checked_;
  }
  return found;
}

bool CRButtonsDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CRButtonsDialogElem" || CContainerDialogElem::IsClassOf(class_name);
}
