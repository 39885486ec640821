// The automatic-import settings dialog: the web service's settings page in
// an HTML view filling the dialog. The dialog stores only its own
// position; the settings are stored when the page hands them back. Free of
// the processing engine.
#pragma once

#include "platform/dialogs/element_dialog.h"
#include "processing/results/autoimport/html_view_element.h"

class CNetImportDlg : public CElementDialog {
 public:
  static constexpr int32_t kHelpId = 2000;
  static constexpr int32_t kStrCaption = 225;  // "Auto import options"
  // How long a modal run waits for the page before it plays its answers.
  static constexpr int kFirstLoadWaitMs = 30000;

  // `owner`: the options object being edited, or the environment of the
  // caller; either reaches the host settings and window. `unused` is 0.
  explicit CNetImportDlg(IUnknown* owner, int unused = 0);
  // Closes the window while this dialog can still store its rectangle.
  ~CNetImportDlg() override { DestroyWindow(); }

  CHtmlViewDlgElem* GetHtmlElement() const { return element_; }

 protected:
  bool OnInitDialog() override;
  void OnKickIdle() override;
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  // The parent's rectangle, else the host window's, else the work area.
  CRect ParentRect() const;

  ComPtr<IUnknown> owner_;
  CHtmlViewDlgElem* element_ = nullptr;  // owned by the dialog's container
};

// What the options' Setup button runs: the dialog for `owner`, modally.
void RunNetImportSettings(IUnknown* owner);
