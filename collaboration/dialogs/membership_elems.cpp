/*
 * Edits which groups a user belongs to, or which users a group holds, through one shared element
 * configured by a Kind. The constructor copies the saved members into WorkingSet, which the list
 * shows and which adding and removing change. SaveData later compares that set with the saved
 * members and writes only the differences. Adding opens a chooser, whose result either brings
 * chosen objects or leads to CreateNewMember.
 */
#include "collaboration/dialogs/membership_elems.h"

#include "collaboration/users/remote_user_ids.h"
#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "platform/dialogs/properties_dialog.h"
#include "platform/framework/wrappers.h"
#include "platform/objcore/error_reporter.h"

namespace {

enum : uint32_t { kStrAddUser = 135, kStrRemoveUser = 136, kStrAddToGroup = 142, kStrRemoveFromGroup = 143 };

constexpr uint32_t kMembershipListStyle = 0x5083000D;

void ShowError(HRESULT hr, HWND window) { TErrorReporter::ErrorMessageBox(hr, window, nullptr, nullptr, nullptr); }

ComPtr<IPropertyObjectSet> NewEmptySet() {
  return ComPtr<IPropertyObjectSet>(TComPropertyObjectSet::NewObj(1, false).get());
}

// A null set counts as empty. Without the snapshot, erasing A at index 0 of A, B would move B to
// index 0, and the step to index 1 would miss it. The snapshot also holds a reference to each
// member during the walk.
template <class Fn>
void ForEachMember(IPropertyObjectSet* set, Fn fn) {
  if (set == nullptr) return;
  // A snapshot: the walk may change the set.
  std::vector<ComPtr<IPropertyObject>> members;
  for (uint32_t i = 0, n = set->count(); i < n; ++i) {
    ComPtr<IPropertyObject> o;
    if (set->get_at(i, &o) == S_OK && o) members.push_back(o);
  }
  for (const ComPtr<IPropertyObject>& o : members) fn(o.Get());
}

// Gives both choosers one function signature, so that a Kind can hold a plain pointer to it.
template <class Dialog>
std::unique_ptr<CManageRemoteObjectsDlg> OpenChooser(HWND parent, IUnknown* context, IPropertyObjectSet* left_out) {
  return std::make_unique<Dialog>(parent, context, left_out);
}

// Elements keep a reference to their Kind, not a copy, so these constants must outlive them.
const CMembershipDialogElem::Kind kGroupsOfUser{&CLSID_RemoteUsersGroup, kStrAddToGroup, kCmdAddToGroup,
                                                kStrRemoveFromGroup, kCmdRemoveFromGroup,
                                                kCmdNewGroup, false, &OpenChooser<CManageRemoteGroupsDlg>};
const CMembershipDialogElem::Kind kUsersOfGroup{&CLSID_RemoteUser, kStrAddUser, kCmdAddUser, kStrRemoveUser,
                                                kCmdRemoveUser, kCmdNewUser, true, &OpenChooser<CManageRemoteUsersDlg>};

}  // namespace

CMembershipDialogElem::CMembershipDialogElem(const Kind& kind, YString name, int32_t id, IUnknown* context,
                                             IPropertyObject* edited)
    : CContainerDialogElem(std::move(name), id, 0x300, 1, GetModuleInstance()),
      kind_(kind),
      Context(context),
      EditedObject(edited),
      WorkingSet(NewEmptySet()) {
  HINSTANCE instance = GetModuleInstance();
  SetRowsCount(2);
  List = new CObjectListElem(CSize{50, 50}, CSize{200, 200}, kMembershipListStyle, 0, instance);
  AddItem(List, 0, 1.0, true);
  AddItem(new CButtonDialogElem(LoadModuleString(kind.add_caption), kind.add_command, 0, instance), 1, 0.0, true);
  remove_ = new CButtonDialogElem(LoadModuleString(kind.remove_caption), kind.remove_command, 0, instance);
  AddItem(remove_, 1, 0.0, true);
  // Copying the members keeps pending changes away from the saved relation until SaveData runs.
  ForEachMember(SavedMembers().Get(), [this](IPropertyObject* o) { WorkingSet->insert(o, 0, nullptr, -1); });
  List->SetContextCommand(kind.add_command, LoadModuleString(kind.add_caption));
  List->SetSelectionListener([this] { OnUpdateRemove(); });
  List->SetObject(WorkingSet.Get(), *kind.member_clsid);
}

CMembershipDialogElem::~CMembershipDialogElem() = default;

// Asks the edited object on each call. The result is null without an edited object, which
// ForEachMember takes as no members and SaveData as a failure. SaveData makes its changes through
// the returned set.
ComPtr<IPropertyObjectSet> CMembershipDialogElem::SavedMembers() const {
  ComPtr<IPropertyObjectSet> members;
  if (EditedObject) EditedObject->get_Members(kRemoteMembership, kind_.member_clsid, &members);
  return members;
}

bool CMembershipDialogElem::CreateElem(HWND parent) {
  if (!CContainerDialogElem::CreateElem(parent)) return false;
  // Sets the remove button's first state, without waiting for the selection listener.
  OnUpdateRemove();
  return true;
}

bool CMembershipDialogElem::OnCommand(int32_t id, int32_t code) {
  if (code != BN_CLICKED) return CContainerDialogElem::OnCommand(id, code);
  if (id == kind_.add_command) {
    OnAdd();
    return true;
  }
  if (id == kind_.remove_command) {
    OnRemove();
    return true;
  }
  return CContainerDialogElem::OnCommand(id, code);
}

LRESULT CMembershipDialogElem::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_COMMAND) {
    // The low word is the command and the high word the notification code. A menu choice has 0
    // there, which equals BN_CLICKED, so 5001 from the menu takes the same path as the add button.
    OnCommand(static_cast<int16_t>(wparam & 0xFFFF), static_cast<int16_t>((wparam >> 16) & 0xFFFF));
    return 0;
  }
  return CContainerDialogElem::WindowProc(hwnd, msg, wparam, lparam);
}

void CMembershipDialogElem::OnAdd() {
  if (List == nullptr) return;
  // With A saved and B only pending, the group page leaves out A alone, while the user page leaves
  // out both.
  ComPtr<IPropertyObjectSet> left_out = kind_.leave_out_saved_members ? SavedMembers() : WorkingSet;
  std::unique_ptr<CManageRemoteObjectsDlg> chooser =
      kind_.open_chooser(GetSafeHwnd(), Context.Get(), left_out.Get());
  const int32_t result = chooser->DoModal();
  // Any result other than IDOK and the new command, such as Cancel, leaves the working set as it
  // was.
  if (result == IDOK) {
    ComPtr<IPropertyObjectSet> chosen;
    HRESULT hr = chooser->GetSelection(&chosen);
    if (FAILED(hr)) ShowError(hr, GetSafeHwnd());
    // If GetSelection failed, chosen is null and nothing is added. A failed insert is shown and
    // the remaining objects are still tried.
    ForEachMember(chosen.Get(), [this](IPropertyObject* o) {
      HRESULT ins = WorkingSet->insert(o, 0, nullptr, -1);
      if (FAILED(ins)) ShowError(ins, GetSafeHwnd());
    });
  } else if (result == kind_.new_command) {
    CreateNewMember();
  }
  OnUpdateRemove();
}

// Makes an object and lets the user fill it in through a properties dialog on a temporary set of
// one. After OK it enters the class collection first and the working set second. If the dialog is
// cancelled or can't be made, or the collection refuses the object, it is destroyed.
void CMembershipDialogElem::CreateNewMember() {
  TComPropertyObject made = TComPropertyObjectFactory(*kind_.member_clsid).NewObj();
  if (!made) {
    ShowError(E_OUTOFMEMORY, GetSafeHwnd());
    return;
  }
  ComPtr<IPropertyObject> object(made.get());
  ComPtr<IPropertyObjectSet> one = NewEmptySet();
  bool joined = false;
  if (one && one->insert(object.Get(), 0, nullptr, -1) == S_OK) {
    std::unique_ptr<CElementDialog> dialog(
        CreatePropertiesDialog(GetSafeHwnd(), "", one.Get(), Context.Get(), false, 0, 0, nullptr));
    if (dialog && dialog->DoModal() == IDOK) {
      ComPtr<IPropertyObjectSet> collection;
      HRESULT hr = KVCoGetClassCollection(*kind_.member_clsid, &collection);
      if (SUCCEEDED(hr)) hr = collection->insert(object.Get(), 1, nullptr, -1);
      if (SUCCEEDED(hr)) {
        // Set before the insert into the working set: if that insert fails, the object already
        // belongs to the collection and must not be destroyed below.
        joined = true;
        hr = WorkingSet->insert(object.Get(), 0, nullptr, -1);
      }
      if (FAILED(hr)) ShowError(hr, GetSafeHwnd());
    }
  }
  // An object that never joined its collection is nobody's: let it go
  // with its links.
  if (!joined) object->DestroyObject(0, nullptr);
}

void CMembershipDialogElem::OnRemove() {
  if (List == nullptr) return;
  // Only the working set loses the objects; the saved relation keeps them until SaveData.
  for (const ComPtr<IPropertyObject>& o : List->SelectedObjects()) WorkingSet->erase(o.Get(), 1, nullptr);
  OnUpdateRemove();
}

void CMembershipDialogElem::OnUpdateRemove() {
  if (List != nullptr && remove_ != nullptr) remove_->EnableElem(List->HasSelection());
}

// Brings the saved members in line with the working set. With A and B saved and B and C in the
// working set, the first pass erases A, the second inserts C, and B is not touched. A failed
// change is shown and the walk goes on.
bool CMembershipDialogElem::SaveData() {
  ComPtr<IPropertyObjectSet> saved = SavedMembers();
  if (!saved) return false;
  HWND window = GetSafeHwnd();
  ForEachMember(saved.Get(), [&](IPropertyObject* o) {
    if (WorkingSet->contains(o) == S_OK) return;
    HRESULT hr = saved->erase(o, 1, nullptr);
    if (FAILED(hr)) ShowError(hr, window);
  });
  ForEachMember(WorkingSet.Get(), [&](IPropertyObject* o) {
    if (saved->contains(o) == S_OK) return;
    HRESULT hr = saved->insert(o, 1, nullptr, -1);
    if (FAILED(hr)) ShowError(hr, window);
  });
  return CContainerDialogElem::SaveData();
}

CGroupsDialogElem::CGroupsDialogElem(YString name, int32_t id, IUnknown* context, IPropertyObject* edited)
    : CMembershipDialogElem(kGroupsOfUser, std::move(name), id, context, edited) {}

bool CGroupsDialogElem::TransferElemData(bool save) {
  // Only leaving the page is refused: a new user's page must open
  // before a group can be added to it.
  if (save && GetWorkingSet()->count() == 0) {
    ShowError(KV_E_USER_WITHOUT_GROUP, GetSafeHwnd());
    return false;
  }
  return CContainerDialogElem::TransferElemData(save);
}

// Unlike the groups page, this class adds no check on an empty working set, so it does not itself
// refuse a group without users.
CUsersDialogElem::CUsersDialogElem(YString name, int32_t id, IUnknown* context, IPropertyObject* edited)
    : CMembershipDialogElem(kUsersOfGroup, std::move(name), id, context, edited) {}
