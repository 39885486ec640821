/*
 * Runs a modal list of existing objects to pick from, with an extra button that ends the dialog
 * under its own command so that the caller can create an object instead. The derived constructors
 * fetch a class collection and pass it to ShowCandidates, which fills the set behind the list.
 * OnOK gathers the list's selection into ChosenSet, and GetSelection hands out a copy of it after
 * the dialog has ended. The window's position is read from the options store on opening and
 * written back on WM_DESTROY.
 */
#include "collaboration/dialogs/chooser_dialogs.h"

#include "collaboration/users/remote_user_ids.h"
#include "framework/help/help_messages.h"
#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "platform/dialogs/basic_elements.h"
#include "platform/framework/options_store.h"
#include "platform/framework/wrappers.h"

namespace {

enum : uint32_t { kStrOK = 138, kStrCancel = 139, kStrUsers = 140, kStrGroups = 144, kStrNewUser = 137,
                  kStrNewGroup = 145 };

constexpr uint32_t kChooserListStyle = 0x5083C009;
constexpr uint32_t kChooserListExStyle = 0x20;

// The trailing space is part of the key: a side's name is appended directly, giving "Manage Groups
// Window Position Left".
constexpr const char* kGroupsPosition = "Remote users\\Manage Groups Window Position ";
constexpr const char* kUsersPosition = "Remote users\\Manage Users Window Position ";
constexpr const char* kSides[] = {"Left", "Top", "Right", "Bottom"};

ComPtr<IPropertyObjectSet> NewEmptySet() { return ComPtr<IPropertyObjectSet>(TComPropertyObjectSet::NewObj(1, false).get()); }

}  // namespace

// The elements are built here rather than in OnInitDialog, because the derived constructors call
// ShowCandidates, which needs List. The position key is kept as a bare pointer, so its text must
// outlive the dialog.
CManageRemoteObjectsDlg::CManageRemoteObjectsDlg(HWND parent, uint32_t caption, uint32_t new_caption,
                                                 int32_t new_command, IUnknown* context,
                                                 const char* position_key)
    : CElementDialog(parent, LoadModuleString(caption), GetModuleInstance(), true, 2000),
      Context(context),
      new_command_(new_command),
      position_key_(position_key) {
  HINSTANCE instance = GetModuleInstance();
  CContainerDialogElem& main = GetRoot();
  auto* inner = new CContainerDialogElem("", -1, 0x300, 2, instance);
  List = new CObjectListElem(CSize{50, 50}, CSize{100, 100}, kChooserListStyle, kChooserListExStyle, instance);
  List->SetSelectionListener([this] { OnUpdateOK(); });
  inner->AddItem(List, 0, 1.0, true);
  inner->AddItem(new CButtonDialogElem(LoadModuleString(new_caption), new_command, 0, instance), 1, 0.0, true);
  inner->SetRowPerCent(0, 1.0);
  inner->SetRowPerCent(1, 0.0);
  main.AddItem(inner, 0, 1.0, true);
  ok_ = new CButtonDialogElem(LoadModuleString(kStrOK), IDOK, 0, instance);
  main.AddItem(ok_, 1, 0.5, true);
  main.AddItem(new CButtonDialogElem(LoadModuleString(kStrCancel), IDCANCEL, 0, instance), 1, 0.5, true);
  main.SetRowPerCent(0, 1.0);
  main.SetRowPerCent(1, 0.0);
  ChosenSet = NewEmptySet();
}

// Destroying the window here lets WM_DESTROY still reach this class's WindowProc, while Context
// and the position key are alive. By the base destructor both would be gone.
CManageRemoteObjectsDlg::~CManageRemoteObjectsDlg() { DestroyWindow(); }

// A null collection gives an empty list, and a null left_out excludes nothing. With A, B and C in
// the collection and B left out, the list shows A and C.
void CManageRemoteObjectsDlg::ShowCandidates(IPropertyObjectSet* collection, IPropertyObjectSet* left_out,
                                             const CLSID& clsid) {
  shown_ = NewEmptySet();
  if (collection != nullptr && shown_) {
    for (uint32_t i = 0, n = collection->count(); i < n; ++i) {
      ComPtr<IPropertyObject> o;
      if (collection->get_at(i, &o) != S_OK || !o) continue;
      if (left_out != nullptr && left_out->contains(o.Get()) == S_OK) continue;
      shown_->insert(o.Get(), 0, nullptr, -1);
    }
  }
  List->SetObject(shown_.Get(), clsid);
}

// A side that can't be read stays 0, so a missing right or bottom normally makes the rectangle
// empty. Stored sides 100, 80, 500, 480 put the window at 100, 80 with a size of 400 by 400.
bool CManageRemoteObjectsDlg::OnInitDialog() {
  const bool ok = CElementDialog::OnInitDialog();
  int32_t sides[4] = {};
  for (int i = 0; i < 4; ++i) {
    TBinValue<int32_t> value;
    if (ReadProperty(Context.Get(), std::string(position_key_) + kSides[i], value, CLSID_Options) == S_OK)
      sides[i] = value.Get();
  }
  // Never stored (or stored empty): the dialog stays where it opened.
  const CRect rect(sides[0], sides[1], sides[2], sides[3]);
  if (!rect.IsRectEmpty())
    SetWindowPos(GetSafeHwnd(), nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER);
  OnUpdateOK();
  return ok;
}

// Runs while the window handle is still valid. The sides must stand in the order of kSides, since
// the index pairs each value with its key.
void CManageRemoteObjectsDlg::OnDestroy() {
  CRect rect;
  if (!GetWindowRect(GetSafeHwnd(), &rect)) return;
  const int32_t sides[4] = {rect.left, rect.top, rect.right, rect.bottom};
  for (int i = 0; i < 4; ++i)
    WriteProperty(Context.Get(), std::string(position_key_) + kSides[i], TBinValue<int32_t>(sides[i]), CLSID_Options);
}

LRESULT CManageRemoteObjectsDlg::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_DESTROY:
      OnDestroy();
      break;
    case WM_COMMANDHELP:
      return CommandHelpOfModule(GetModuleInstance(), wparam, lparam);
    case WM_HELPHITTEST:
      return OnHelpHitTest(hwnd, wparam, lparam);
    default:
      break;
  }
  // WM_DESTROY comes through here too, after the position is stored, so the base class still sees
  // it.
  return CElementDialog::WindowProc(hwnd, msg, wparam, lparam);
}

void CManageRemoteObjectsDlg::OnUpdateOK() {
  // The selection listener is installed before ok_ is created, hence the null test.
  if (ok_ != nullptr) ok_->EnableElem(List->HasSelection());
}

// A fresh set replaces any earlier choice, and it is filled before the base class handles OK.
void CManageRemoteObjectsDlg::OnOK() {
  ChosenSet = NewEmptySet();
  if (ChosenSet) List->CollectSelection(ChosenSet.Get());
  CElementDialog::OnOK();
}

bool CManageRemoteObjectsDlg::OnCommand(int32_t id, int32_t code) {
  if (id == new_command_ && code == BN_CLICKED) {
    // The command itself becomes the modal result, which the caller tells apart from IDOK.
    // ChosenSet is not filled on this path.
    EndDialog(new_command_);
    return true;
  }
  return CElementDialog::OnCommand(id, code);
}

// The caller owns one reference to the returned set: the AddRef outlasts the release by the local
// pointer. Only the set is copied, and its members are the same objects.
HRESULT CManageRemoteObjectsDlg::GetSelection(IPropertyObjectSet** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  ComPtr<IPropertyObjectSet> copy = NewEmptySet();
  if (!copy) return E_OUTOFMEMORY;
  for (uint32_t i = 0, n = ChosenSet ? ChosenSet->count() : 0; i < n; ++i) {
    ComPtr<IPropertyObject> o;
    if (ChosenSet->get_at(i, &o) == S_OK && o) copy->insert(o.Get(), 0, nullptr, -1);
  }
  *out = copy.Get();
  (*out)->AddRef();
  return S_OK;
}

CManageRemoteGroupsDlg::CManageRemoteGroupsDlg(HWND parent, IUnknown* context, IPropertyObjectSet* left_out)
    : CManageRemoteObjectsDlg(parent, kStrGroups, kStrNewGroup, kCmdNewGroup, context, kGroupsPosition) {
  ComPtr<IPropertyObjectSet> groups;
  KVCoGetClassCollection(CLSID_RemoteUsersGroup, &groups);
  ShowCandidates(groups.Get(), left_out, CLSID_RemoteUsersGroup);
}

CManageRemoteUsersDlg::CManageRemoteUsersDlg(HWND parent, IUnknown* context, IPropertyObjectSet* left_out)
    : CManageRemoteObjectsDlg(parent, kStrUsers, kStrNewUser, kCmdNewUser, context, kUsersPosition) {
  ComPtr<IPropertyObjectSet> users;
  KVCoGetClassCollection(CLSID_RemoteUser, &users);
  ShowCandidates(users.Get(), left_out, CLSID_RemoteUser);
}
