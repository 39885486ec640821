// The "Remote Users Management" dialog: which remote users and groups may
// work on a project, and the store of users and groups itself. The tree of
// groups and users on the left, the project's users (its rights objects)
// on the right; ">>" and "<<" move the selection across, a drag from the
// tree onto the list does the same as ">>". Every change takes effect at
// once: "Close" only closes.
#pragma once

#include "platform/dialogs/element_dialog.h"
#include "platform/framework/wrappers.h"
#include "platform/ui/drag_drop.h"

class CButtonDialogElem;

// Control and command ids of the dialog.
inline constexpr int32_t kIdAddToProject = 2003;
inline constexpr int32_t kIdRemoveFromProject = 2004;
inline constexpr int32_t kIdProjectUserList = 2005;
inline constexpr int32_t kIdAddUser = 2006;
inline constexpr int32_t kIdAddGroup = 2007;
inline constexpr int32_t kIdRemove = 2008;
inline constexpr int32_t kIdUsersTree = 2009;

class __attribute__((visibility("default"))) CRemoteUsersDlg : public CElementDialog, public IDropTarget {
 public:
  class CRemoteUsersTreeElem;
  class CProjectUserListElem;

  // `objects` holds the project first. Throws E_POINTER when it holds no
  // object, and the failure when the groups' collection cannot be had.
  CRemoteUsersDlg(HWND parent, IPropertyObjectSet* objects, IUnknown* environment);
  ~CRemoteUsersDlg() override;

  // S_OK when a rights object was made or an orphaned one of the same name
  // taken over, S_FALSE when the object is in the project already,
  // E_UNEXPECTED for anything but a user or a group.
  virtual HRESULT AddObjectToProject(IPropertyObject* object, POExecutionContext& context);
  // Deletes the project's rights objects of `object`; S_FALSE after the
  // whole scan, or the first failure.
  virtual HRESULT RemoveObjectFromProject(IPropertyObject* object);

  CRemoteUsersTreeElem* GetTree() const { return tree_; }
  CProjectUserListElem* GetList() const { return list_; }
  const TComPropertyObjectSet& GetProjectRights() const { return rights_; }

  // The Delete key runs "Remove" while the tree has the focus; the message
  // goes on to the dialog all the same (FALSE: not kept).
  BOOL PreTranslateMessage(MSG* msg) override;

  // IDropTarget of the project-user list: users and groups dropped there
  // join the project.
  HRESULT QueryInterface(REFIID riid, void** out) override;
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 2; }
  HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT DragOver(DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT DragLeave() override { return S_OK; }
  HRESULT Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

  // Enables the buttons from the selections in the tree and the list.
  void UpdateCommands();

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int32_t id, int32_t code) override;
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

  void OnAddUserToProject();
  void OnRemUserFromProject();
  void OnAddUser();
  void OnAddGroup();
  void OnRemove();
  void OnDestroy();

 private:
  HRESULT AddObjectsToProject(IPropertyObjectSet* objects, bool* changed);
  bool IsOwnListDrag() const;
  void ShowError(HRESULT hr);

  ComPtr<IUnknown> environment_;
  TComPropertyObject project_;
  CRemoteUsersTreeElem* tree_ = nullptr;
  CProjectUserListElem* list_ = nullptr;
  TComPropertyObjectSet rights_;
  TComPropertyObjectSet groups_;
  HWND list_window_ = nullptr;
  CButtonDialogElem* add_to_project_ = nullptr;
  CButtonDialogElem* remove_from_project_ = nullptr;
  CButtonDialogElem* remove_ = nullptr;
};

// Builds the dialog over the set holding the project, runs it modally and
// destroys it: what the job type's remote-users button opens. -1 when the
// dialog cannot be made (the failure is shown in an error box).
int32_t RunRemoteUsersDialog(HWND parent, IPropertyObjectSet* projects, IUnknown* environment);
