// The "Groups" and "Users" choosers: pick existing groups or users (those
// not left out) or end with "New Group..." / "New User..." so that the
// caller creates one. Each chooser reopens where it was last closed.
#pragma once

#include "collaboration/dialogs/object_list_elem.h"
#include "platform/dialogs/basic_elements.h"
#include "platform/dialogs/element_dialog.h"

inline constexpr int32_t kCmdAddUser = 5001;
inline constexpr int32_t kCmdRemoveUser = 5002;
inline constexpr int32_t kCmdNewUser = 5003;
inline constexpr int32_t kCmdAddToGroup = 5004;
inline constexpr int32_t kCmdRemoveFromGroup = 5005;
inline constexpr int32_t kCmdNewGroup = 5006;

class CManageRemoteObjectsDlg : public CElementDialog {
 public:
  // Closes the window first, so that its position is kept.
  ~CManageRemoteObjectsDlg() override;
  // A temporary copy of what was chosen with OK (empty before).
  HRESULT GetSelection(IPropertyObjectSet** out);
  CObjectListElem* GetList() const { return List; }
  IUnknown* GetContext() const { return Context.Get(); }

 protected:
  // `position_key` begins the options-store keys of the window position;
  // "Left", "Top", "Right" and "Bottom" end them.
  CManageRemoteObjectsDlg(HWND parent, uint32_t caption, uint32_t new_caption, int32_t new_command,
                          IUnknown* context, const char* position_key);
  // Shows the members of `collection` that are not in `left_out`.
  void ShowCandidates(IPropertyObjectSet* collection, IPropertyObjectSet* left_out, const CLSID& clsid);

  bool OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int32_t id, int32_t code) override;
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  void OnUpdateOK();
  void OnDestroy();

  ComPtr<IUnknown> Context;
  CObjectListElem* List = nullptr;
  ComPtr<IPropertyObjectSet> ChosenSet;
  ComPtr<IPropertyObjectSet> shown_;
  CButtonDialogElem* ok_ = nullptr;
  int32_t new_command_;
  const char* position_key_;
};

class CManageRemoteGroupsDlg : public CManageRemoteObjectsDlg {
 public:
  CManageRemoteGroupsDlg(HWND parent, IUnknown* context, IPropertyObjectSet* left_out);
};

class CManageRemoteUsersDlg : public CManageRemoteObjectsDlg {
 public:
  CManageRemoteUsersDlg(HWND parent, IUnknown* context, IPropertyObjectSet* left_out);
};
