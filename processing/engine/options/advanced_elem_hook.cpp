#include "processing/engine/options/advanced_elem_hook.h"

#include "platform/dialogs/proxy_element.h"
#include "platform/dialogs/value_field_elements.h"

TAdvancedDialogElemHook& TAdvancedDialogElemHook::Instance() {
  static TAdvancedDialogElemHook hook;
  return hook;
}

void TAdvancedDialogElemHook::OnElementCreated(CDialogElement* elem) {
  if (auto* editor = dynamic_cast<CProxyDialogElem*>(elem)) elem = editor->GetElement();
  auto* field = dynamic_cast<CValueFieldDialogElem*>(elem);
  if (field == nullptr) return;
  if (field->IsClassOf("CDoubleDialogElem")) {
    field->SetItemShare(CValueFieldDialogElem::kCaptionItem, 0.7);
    field->SetItemShare(CValueFieldDialogElem::kValueItem, 0.3);
  } else if (field->IsClassOf("CStringDialogElem")) {
    field->SetItemShare(CValueFieldDialogElem::kCaptionItem, 0.0);
    field->SetItemShare(CValueFieldDialogElem::kValueItem, 1.0);
  }
}
