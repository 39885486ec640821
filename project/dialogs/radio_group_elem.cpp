/*
 * Keeps two selections apart: the one the buttons show and the one the group has taken as its
 * value. A press travels from the button to its parent group and moves only the first;
 * TransferElemData copies it to the second when saving, or back when not.
 */
#include "project/dialogs/radio_group_elem.h"

#include "platform/framework/stored_value.h"

void CRadioDialogElem::Press() {
  // A button whose parent is not a radio group ignores the press.
  if (auto* group = dynamic_cast<CRadioGroupElem*>(GetParentElem())) group->SelectByUser(group->IndexOf(this));
}

bool CRadioDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CRadioDialogElem" || CDialogElement::IsClassOf(class_name);
}

CRadioGroupElem::CRadioGroupElem(YString name, int32_t id, uint32_t flags, HINSTANCE instance)
    : CContainerDialogElem(std::move(name), id, flags, 0, instance) {}

CRadioDialogElem* CRadioGroupElem::AddRadio(YString name, int32_t id, uint32_t flags) {
  auto* button = new CRadioDialogElem(std::move(name), id, flags, GetModule());
  if (!AddItem(button, 0, 1.0, true)) return nullptr;
  return button;
}

int32_t CRadioGroupElem::IndexOf(const CDialogElement* button) const {
  for (int32_t i = 0; i < GetButtonCount(); ++i)
    if (GetItem(0, i) == button) return i;
  return -1;
}

void CRadioGroupElem::SetSelection(int32_t index) {
  // With three buttons, index 3 clears the selection, whereas SelectByUser ignores it and keeps
  // the old one.
  if (index < -1 || index >= GetButtonCount()) index = -1;
  selection_ = control_selection_ = index;
}

void CRadioGroupElem::SelectByUser(int32_t index) {
  if (index >= 0 && index < GetButtonCount()) control_selection_ = index;
}

bool CRadioGroupElem::TransferElemData(bool save) {
  if (save) {
    selection_ = control_selection_;
  } else {
    control_selection_ = selection_;
  }
  return true;
}

bool CRadioGroupElem::GetBinValue(yq_com::bin_value& value) const {
  // With nothing selected there is no value to give, rather than a value of -1.
  if (selection_ < 0) return false;
  return SUCCEEDED(value.Assign(TStoredBinValue::Of<int32_t>(kBinSigned, selection_)));
}

bool CRadioGroupElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CRadioGroupElem" || CContainerDialogElem::IsClassOf(class_name);
}
