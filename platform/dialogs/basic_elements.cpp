/*
 * Answers class-name queries along the inheritance chain and keeps the check box's two values, the
 * element's and the control's. Press changes just the control's value, while SetCheck, which the
 * constructor and SetBinValue go through, sets both alike.
 */
#include "platform/dialogs/basic_elements.h"

bool CStaticDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CStaticDialogElem" || CDialogElement::IsClassOf(class_name);
}

bool CButtonDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CButtonDialogElem" || CDialogElement::IsClassOf(class_name);
}

CCheckDialogElem::CCheckDialogElem(YString name, int32_t id, bool checked, uint32_t flags, HINSTANCE instance)
    : CDialogElement(std::move(name), id, flags, instance) {
  SetCheck(checked);
}

bool CCheckDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CCheckDialogElem" || CDialogElement::IsClassOf(class_name);
}

void CCheckDialogElem::Press() { SetControlValue(kvdlg::ElementValue::Bool(!ControlValue().AsBool())); }

void CCheckDialogElem::SetCheck(bool checked) {
  SetElemValue(kvdlg::ElementValue::Bool(checked));
  SetControlValue(kvdlg::ElementValue::Bool(checked));
}

// The type is tested on a copy before SetCheck runs, so a refused value leaves the box as it was.
bool CCheckDialogElem::SetBinValue(const yq_com::bin_value& value) {
  kvdlg::ElementValue taken;
  if (!taken.Assign(value)) return false;
  const uint32_t type = taken.Type();
  if (type != kBinRecord && type != kBinSigned && type != kBinUnsigned) return false;
  SetCheck(taken.AsBool());
  return true;
}
