// The editors of the membership relation (property 20) in the properties
// dialog: a user's groups and a group's users. Changes stay in a working
// set until the dialog saves; new users and groups made from here join
// their collection at once.
#pragma once

#include <memory>

#include "collaboration/dialogs/chooser_dialogs.h"
#include "platform/dialogs/basic_elements.h"
#include "platform/framework/posts.h"

class CMembershipDialogElem : public CContainerDialogElem, public TPOPostTarget {
 public:
  struct Kind {
    const CLSID* member_clsid;  // what the list holds
    uint32_t add_caption;
    int32_t add_command;
    uint32_t remove_caption;
    int32_t remove_command;
    int32_t new_command;  // the chooser's "New ..." result
    // The group page leaves out the group's saved users; the user page
    // leaves out the pending groups.
    bool leave_out_saved_members;
    std::unique_ptr<CManageRemoteObjectsDlg> (*open_chooser)(HWND parent, IUnknown* context,
                                                             IPropertyObjectSet* left_out);
  };

  ~CMembershipDialogElem() override;

  IPropertyObjectSet* GetWorkingSet() const { return WorkingSet.Get(); }
  CObjectListElem* GetList() const { return List; }

  bool SaveData() override;
  bool OnCommand(int32_t id, int32_t code) override;
  bool CreateElem(HWND parent) override;
  HRESULT ReceivePostC(const TModifyPost&) override { return S_OK; }

 protected:
  // Commands sent to the element's own window (the list's shortcut menu)
  // are handled like those of its buttons.
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

  CMembershipDialogElem(const Kind& kind, YString name, int32_t id, IUnknown* context, IPropertyObject* edited);

 private:
  void OnAdd();
  void OnRemove();
  void OnUpdateRemove();
  void CreateNewMember();
  ComPtr<IPropertyObjectSet> SavedMembers() const;

  const Kind& kind_;
  ComPtr<IUnknown> Context;
  CObjectListElem* List = nullptr;
  ComPtr<IPropertyObject> EditedObject;
  ComPtr<IPropertyObjectSet> WorkingSet;
  CButtonDialogElem* remove_ = nullptr;
};

class CGroupsDialogElem : public CMembershipDialogElem {
 public:
  CGroupsDialogElem(YString name, int32_t id, IUnknown* context, IPropertyObject* edited);
  // A user must stay in at least one group.
  bool TransferElemData(bool save) override;
};

class CUsersDialogElem : public CMembershipDialogElem {
 public:
  CUsersDialogElem(YString name, int32_t id, IUnknown* context, IPropertyObject* edited);
};
