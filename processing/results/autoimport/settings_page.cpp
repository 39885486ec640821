/*
 * Runs the settings page in a modal dialog and remembers where the dialog stood. OnInitDialog
 * places the window from the stored rectangle and then stretches the page element over it;
 * WM_DESTROY writes the rectangle back. The owner serves both as the place of the stored settings
 * and, when there is no parent window, as the way to a window to centre over.
 */
#include "processing/results/autoimport/settings_page.h"

#include "framework/help/help_messages.h"
#include "framework/strings/module_string.h"
#include "platform/host/host_calls.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "processing/results/autoimport/autoimport_options.h"

CNetImportDlg::CNetImportDlg(IUnknown* owner, int)
    : CElementDialog(nullptr, "", nullptr, true, 0, kHelpId), owner_(owner) {
  GetRoot().DeleteElement(nullptr);
  element_ = new CHtmlViewDlgElem(owner);
  AddItem(element_, 0, 1.0, true);
}

CRect CNetImportDlg::ParentRect() const {
  CRect rect;
  HWND parent = GetParentWindow();
  if (parent == nullptr) parent = KVCoGetWindow(owner_.Get());
  if (parent == nullptr) parent = GetMainWindow();
  if (parent != nullptr && GetWindowRect(parent, &rect) && !rect.IsRectEmpty()) return rect;
  // The host's main window is hidden and has no size: the screen stands
  // in for it.
  SystemParametersInfo(SPI_GETWORKAREA, 0, &rect, 0);
  return rect;
}

bool CNetImportDlg::OnInitDialog() {
  if (!CElementDialog::OnInitDialog()) return false;
  CRect placed;
  // False means that the stored rectangle has no area; the window then stays where the base class
  // put it.
  if (autoimport::PlaceDialogRect(autoimport::ReadDialogRect(owner_.Get()), ParentRect(), &placed))
    SetWindowPos(GetSafeHwnd(), nullptr, placed.left, placed.top, placed.Width(), placed.Height(), SWP_NOZORDER);
  // Read back from the window, so the page fits whether or not the dialog was moved.
  CRect now;
  if (GetWindowRect(GetSafeHwnd(), &now)) element_->FillClientArea(now.Width(), now.Height());
  return true;
}

void CNetImportDlg::OnKickIdle() {
  // Scripted answers stand for a user who sees the page first.
  if (element_ != nullptr) element_->WaitForFirstLoad(kFirstLoadWaitMs);
  CElementDialog::OnKickIdle();
}

LRESULT CNetImportDlg::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE: {
      const LRESULT result = CElementDialog::WindowProc(hwnd, msg, wparam, lparam);
      // A result of -1 refuses the window, so it gets no caption.
      if (result != -1) SetWindowText(hwnd, LoadModuleString(kStrCaption).c_str());
      return result;
    }
    case WM_DESTROY: {
      // The rectangle has to be read before the base class handles the message, while the window
      // still has one.
      CRect rect;
      if (GetWindowRect(hwnd, &rect)) autoimport::WriteDialogRect(owner_.Get(), rect);
      return CElementDialog::WindowProc(hwnd, msg, wparam, lparam);
    }
    case WM_COMMANDHELP:
      // Help without a topic of its own is the dialog's.
      return OnCommandHelp(wparam, lparam != 0 ? lparam : kHelpId);
    case WM_HELPHITTEST:
      return OnHelpHitTest(hwnd, wparam, lparam);
    default:
      return CElementDialog::WindowProc(hwnd, msg, wparam, lparam);
  }
}

void RunNetImportSettings(IUnknown* owner) {
  CNetImportDlg dialog(owner, 0);
  dialog.DoModal();
}
