/*
 * Adds ES_PASSWORD to the edit field inside a standard property editor and keeps its other style
 * bits. A null element, another class or an editor around something else is left alone.
 */
#include "collaboration/dialogs/password_field_hook.h"

#include "platform/dialogs/edit_element.h"
#include "platform/dialogs/proxy_element.h"

CRemoteUserPassDialogElemHook& CRemoteUserPassDialogElemHook::Instance() {
  static CRemoteUserPassDialogElemHook hook;
  return hook;
}

void CRemoteUserPassDialogElemHook::OnElementCreated(CDialogElement* elem) {
  if (elem == nullptr || !elem->IsClassOf("TStdPropertyDialogElem")) return;
  auto* editor = dynamic_cast<CProxyDialogElem*>(elem);
  auto* field = editor != nullptr ? dynamic_cast<CEditDialogElem*>(editor->GetElement()) : nullptr;
  if (field != nullptr) field->SetEditStyle(field->GetEditStyle() | ES_PASSWORD);
}
