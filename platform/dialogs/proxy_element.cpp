/*
 * Holds one inner element at row 0, position 0 of the container base and forwards values, names
 * and look-ups to it. With no inner element the value calls answer false and a look-up by name
 * finds nothing. SetElement fills or empties that place, and the other methods fetch the element
 * afresh through GetElement.
 */
#include "platform/dialogs/proxy_element.h"

CProxyDialogElem::CProxyDialogElem(YString name, int32_t id, uint32_t flags, HINSTANCE instance)
    : CContainerDialogElem(std::move(name), id, flags, 0, instance) {}

void CProxyDialogElem::SetElement(CDialogElement* elem) {
  // The old element goes first, so that the new one lands at position 0, where GetElement looks.
  if (CDialogElement* old = GetElement()) DeleteElement(old);
  if (elem != nullptr) {
    if (elem->GetName().empty() && !GetName().empty()) elem->SetName(GetName());
    AddItem(elem, 0, 1.0, true);
  }
}

void CProxyDialogElem::SetName(const YString& name) {
  CContainerDialogElem::SetName(name);
  if (CDialogElement* inner = GetElement()) inner->SetName(name);
}

bool CProxyDialogElem::GetBinValue(yq_com::bin_value& value) const {
  CDialogElement* inner = GetElement();
  return inner != nullptr && inner->GetBinValue(value);
}

bool CProxyDialogElem::SetBinValue(const yq_com::bin_value& value) {
  CDialogElement* inner = GetElement();
  return inner != nullptr && inner->SetBinValue(value);
}

bool CProxyDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CProxyDialogElem" || CContainerDialogElem::IsClassOf(class_name);
}

CDialogElement* CProxyDialogElem::FindElement(std::string_view name) {
  CDialogElement* inner = GetElement();
  return inner != nullptr ? inner->FindElement(name) : nullptr;
}

CDialogElement* CProxyDialogElem::FindElementById(int32_t id) {
  CDialogElement* inner = GetElement();
  if (CDialogElement* found = inner != nullptr ? inner->FindElementById(id) : nullptr) return found;
  // By id the proxy itself is the fallback; FindElement has none.
  return GetCtrlId() == id ? this : nullptr;
}
