#include "platform/dialogs/edit_element.h"

#include "platform/text/utf8_letters.h"

CEditDialogElem::CEditDialogElem(YString name, int32_t id, uint32_t flags, HINSTANCE instance,
                                 uint32_t edit_style)
    : CDialogElement(std::move(name), id, flags, instance), edit_style_(edit_style) {}

void CEditDialogElem::SetEditStyle(uint32_t style) {
  edit_style_ = style;
  ShowText();
}

YString CEditDialogElem::DisplayedText() const {
  const YString text = ControlValue().AsText();
  if (!IsMasked()) return text;
  YString masked;
  for (size_t i = kv::text::CountLetters(text); i > 0; --i) masked += kMaskCharacter;
  return masked;
}

void CEditDialogElem::ShowText() {
  if (GetSafeHwnd() != nullptr) SetWindowText(GetSafeHwnd(), DisplayedText().c_str());
}

bool CEditDialogElem::CreateElem(HWND parent) {
  if (!CDialogElement::CreateElem(parent)) return false;
  ShowText();
  return true;
}

void CEditDialogElem::SetName(const YString& name) {
  CDialogElement::SetName(name);
  ShowText();
}

bool CEditDialogElem::TransferElemData(bool save) {
  const bool ok = CDialogElement::TransferElemData(save);
  ShowText();
  return ok;
}

bool CEditDialogElem::SetBinValue(const yq_com::bin_value& value) {
  const bool ok = CDialogElement::SetBinValue(value);
  ShowText();
  return ok;
}

void CEditDialogElem::SetText(const YString& text) {
  const kvdlg::ElementValue value = kvdlg::ElementValue::Text(text);
  SetElemValue(value);
  SetControlValue(value);
  ShowText();
}

bool CEditDialogElem::PutInput(std::string_view text) {
  const bool ok = CDialogElement::PutInput(text);
  ShowText();
  return ok;
}

bool CEditDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CEditDialogElem" || CDialogElement::IsClassOf(class_name);
}
