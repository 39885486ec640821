// The find dialog of the message history: one text field and "Find",
// which can be pressed only when the field holds text.
#pragma once

#include "platform/dialogs/edit_element.h"
#include "platform/dialogs/element_dialog.h"

class CMsgFindDlg : public CElementDialog {
 public:
  static constexpr int32_t kTextId = 6008;

  CMsgFindDlg();
  ~CMsgFindDlg() override;
  // The text typed (as the field holds it when the dialog ended).
  YString GetText() const;

 protected:
  std::optional<bool> IsControlEnabled(int32_t id) override;
  void OnOK() override;
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  CEditDialogElem* edit_;
  YString text_;
};
