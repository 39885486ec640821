#include "collaboration/messages/msg_find_dlg.h"

#include "framework/help/help_messages.h"
#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "platform/dialogs/basic_elements.h"

namespace {

constexpr uint32_t kStrFind = 216;
// Multi-line, scrolling both ways.
constexpr uint32_t kEditStyle = 0xC0;

}  // namespace

CMsgFindDlg::CMsgFindDlg() : CElementDialog(nullptr, "", GetModuleInstance(), true, 0) {
  HINSTANCE instance = GetModuleInstance();
  CContainerDialogElem& root = GetRoot();
  edit_ = new CEditDialogElem("", kTextId, 0, instance, kEditStyle);
  root.AddItem(edit_, 0, 1.0, true);
  root.AddItem(new CButtonDialogElem(LoadModuleString(kStrFind), IDOK, 0, instance), 1, 0.0, true);
  root.SetRowPerCent(0, 1.0);
  root.SetRowPerCent(1, 0.0);
}

CMsgFindDlg::~CMsgFindDlg() { DestroyWindow(); }

YString CMsgFindDlg::GetText() const { return text_; }

std::optional<bool> CMsgFindDlg::IsControlEnabled(int32_t id) {
  if (id == IDOK) return !edit_->GetText().empty();
  return CElementDialog::IsControlEnabled(id);
}

void CMsgFindDlg::OnOK() {
  text_ = edit_->GetText();
  CElementDialog::OnOK();
}

LRESULT CMsgFindDlg::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Help on a control: its popup from this module's help file.
  if (msg == WM_COMMANDHELP) return CommandHelpOfModule(GetModuleInstance(), wparam, lparam);
  if (msg == WM_HELPHITTEST) return OnHelpHitTest(hwnd, wparam, lparam);
  return CElementDialog::WindowProc(hwnd, msg, wparam, lparam);
}
