#include "project/users/remote_users_dlg.h"

#include "collaboration/VumoData.h"
#include "framework/help/help_messages.h"
#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "platform/dialogs/basic_elements.h"
#include "platform/dialogs/object_drag_data.h"
#include "platform/framework/options_store.h"
#include "platform/host/host_calls.h"
#include "platform/objcore/error_reporter.h"
#include "platform/ui/window.h"
#include "project/users/project_user_list.h"
#include "project/users/remote_objects.h"
#include "project/users/remote_users_tree.h"

namespace {

enum : uint32_t {
  kStrTitle = 227, kStrAdd = 228, kStrRemoveFrom = 229, kStrAddUser = 230, kStrAddGroup = 231, kStrRemove = 232,
  kStrWarning = 235, kStrSomeUsersGo = 236, kStrAllGo = 237, kStrClose = 240, kStrUserGoes = 241
};

constexpr UINT WM_KEYDOWN = 0x0100;
constexpr WPARAM VK_DELETE = 0x2E;

constexpr const char* kPositionKeys[] = {
    "Remote users\\Window Position Left", "Remote users\\Window Position Top",
    "Remote users\\Window Position Right", "Remote users\\Window Position Bottom"};

CButtonDialogElem* Button(uint32_t text, int32_t id) {
  return new CButtonDialogElem(LoadModuleString(text), id, 0, GetModuleInstance());
}

bool Confirm(HWND owner, uint32_t text) {
  return MessageBox(owner, LoadModuleString(text).c_str(), LoadModuleString(kStrWarning).c_str(),
                    MB_OKCANCEL | MB_ICONWARNING) == IDOK;
}

}  // namespace

CRemoteUsersDlg::CRemoteUsersDlg(HWND parent, IPropertyObjectSet* objects, IUnknown* environment)
    : CElementDialog(parent, LoadModuleString(kStrTitle), GetModuleInstance(), true, 2000),
      environment_(environment) {
  ComPtr<IPropertyObject> first;
  if (objects == nullptr || objects->get_at(0, &first) != S_OK || !first) throw E_POINTER;
  project_ = TComPropertyObject(first.Get());
  rights_ = TComPropertyObjectSet(project_.get(), kRemoteFolder, &CLSID_RemoteUsersRights);

  HINSTANCE instance = GetModuleInstance();
  CContainerDialogElem& root = GetRoot();
  root.SetRowsCount(3);
  root.SetRowPerCent(0, 1);
  root.SetRowPerCent(1, 0);
  root.SetRowPerCent(2, 0);

  tree_ = new CRemoteUsersTreeElem(environment);
  root.AddItem(tree_, 0, 0.4, true);
  auto* arrows = new CContainerDialogElem("", -1, 0x200, 2, instance);
  arrows->SetRowsCount(2);
  arrows->SetRowPerCent(0, 0.5);
  arrows->SetRowPerCent(1, 0.5);
  add_to_project_ = Button(kStrAdd, kIdAddToProject);
  remove_from_project_ = Button(kStrRemoveFrom, kIdRemoveFromProject);
  arrows->AddItem(add_to_project_, 0, 1, true);
  arrows->AddItem(remove_from_project_, 1, 1, true);
  root.AddItem(arrows, 0, 0.1, true);
  list_ = new CProjectUserListElem(kIdProjectUserList, environment);
  root.AddItem(list_, 0, 0.5, true);

  auto* buttons = new CContainerDialogElem("", -1, 0x200, 1, instance);
  remove_ = Button(kStrRemove, kIdRemove);
  buttons->AddItem(Button(kStrAddUser, kIdAddUser), 0, 1.0 / 3, true);
  buttons->AddItem(Button(kStrAddGroup, kIdAddGroup), 0, 1.0 / 3, true);
  buttons->AddItem(remove_, 0, 1.0 / 3, true);
  root.AddItem(buttons, 1, 0.4, true);
  root.AddItem(Button(kStrClose, IDCANCEL), 2, 1, true);

  list_->SetObject(rights_);
  ComPtr<IPropertyObjectSet> groups;
  HRESULT hr = KVCoGetClassCollection(CLSID_RemoteUsersGroup, environment, &groups);
  if (FAILED(hr)) throw hr;
  groups_ = TComPropertyObjectSet(groups.Get());
  tree_->SetObject(groups_);
  tree_->SetChangeListener([this] { UpdateCommands(); });
  list_->SetChangeListener([this] { UpdateCommands(); });
}

CRemoteUsersDlg::~CRemoteUsersDlg() {
  // While this class still answers the window's messages.
  DestroyWindow();
}

bool CRemoteUsersDlg::OnInitDialog() {
  const bool result = CElementDialog::OnInitDialog();
  int32_t sides[4] = {};
  for (int i = 0; i < 4; ++i) {
    TBinValue<int32_t> value;
    if (ReadProperty(environment_.Get(), kPositionKeys[i], value, CLSID_Options) == S_OK) sides[i] = value.Get();
  }
  const CRect rect(sides[0], sides[1], sides[2], sides[3]);
  if (!rect.IsRectEmpty())
    SetWindowPos(GetSafeHwnd(), nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER);
  list_window_ = list_->GetWindow(true);
  if (list_window_ != nullptr) RegisterDragDrop(list_window_, static_cast<IDropTarget*>(this));
  UpdateCommands();
  return result;
}

void CRemoteUsersDlg::OnDestroy() {
  CRect rect;
  if (GetWindowRect(GetSafeHwnd(), &rect)) {
    const int32_t sides[4] = {rect.left, rect.top, rect.right, rect.bottom};
    for (int i = 0; i < 4; ++i)
      WriteProperty(environment_.Get(), kPositionKeys[i], TBinValue<int32_t>(sides[i]), CLSID_Options);
  }
  if (list_window_ != nullptr) RevokeDragDrop(list_window_);
  list_window_ = nullptr;
}

LRESULT CRemoteUsersDlg::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_DESTROY) OnDestroy();
  // Help on a control shows its popup from this module's help file.
  if (msg == WM_COMMANDHELP) return CommandHelpOfModule(GetModuleInstance(), wparam, lparam);
  if (msg == WM_HELPHITTEST) return OnHelpHitTest(hwnd, wparam, lparam);
  return CElementDialog::WindowProc(hwnd, msg, wparam, lparam);
}

BOOL CRemoteUsersDlg::PreTranslateMessage(MSG* msg) {
  HWND tree = tree_->GetWindow(true);
  if (msg != nullptr && msg->message == WM_KEYDOWN && msg->wParam == VK_DELETE && tree != nullptr &&
      GetFocus() == tree)
    OnRemove();
  return CElementDialog::PreTranslateMessage(msg);
}

bool CRemoteUsersDlg::OnCommand(int32_t id, int32_t code) {
  bool handled = true;
  if (code != BN_CLICKED) {
    handled = false;
  } else if (id == kIdAddToProject) {
    OnAddUserToProject();
  } else if (id == kIdRemoveFromProject) {
    OnRemUserFromProject();
  } else if (id == kIdAddUser) {
    OnAddUser();
  } else if (id == kIdAddGroup) {
    OnAddGroup();
  } else if (id == kIdRemove) {
    OnRemove();
  } else {
    handled = false;
  }
  if (handled) {
    UpdateCommands();
    return true;
  }
  return CElementDialog::OnCommand(id, code);
}

void CRemoteUsersDlg::UpdateCommands() {
  TComPropertyObjectSet selection = kvusers::NewTempSet();
  const bool tree_gives = selection && tree_->GetSelItems(selection.get()) == S_OK && selection.count() > 0;
  add_to_project_->EnableElem(tree_gives);
  remove_->EnableElem(tree_gives);
  remove_from_project_->EnableElem(list_->HasSelection());
}

void CRemoteUsersDlg::ShowError(HRESULT hr) { TErrorReporter::ErrorMessageBox(hr, GetSafeHwnd(), "", "", ""); }

HRESULT CRemoteUsersDlg::AddObjectsToProject(IPropertyObjectSet* objects, bool* changed) {
  POExecutionContext context;
  context.Init(LoadModuleString(kStrAddUser), environment_.Get(), true);
  *changed = false;
  HRESULT hr = S_OK;
  for (const ComPtr<IPropertyObject>& object : kvusers::Snapshot(objects)) {
    hr = AddObjectToProject(object.Get(), context);
    if (FAILED(hr)) break;
    if (hr == S_OK) *changed = true;
  }
  context.Release(SUCCEEDED(hr) && *changed, false);
  return hr;
}

void CRemoteUsersDlg::OnAddUserToProject() {
  TComPropertyObjectSet selection = kvusers::NewTempSet();
  if (!selection) return ShowError(E_OUTOFMEMORY);
  tree_->GetSelItems(selection.get());
  bool changed = false;
  HRESULT hr = AddObjectsToProject(selection.get(), &changed);
  if (FAILED(hr)) ShowError(hr);
}

HRESULT CRemoteUsersDlg::AddObjectToProject(IPropertyObject* object, POExecutionContext& context) {
  if (!kvusers::IsUser(object) && !kvusers::IsGroup(object)) return E_UNEXPECTED;
  const YString name = kvusers::NameOf(object);
  for (const ComPtr<IPropertyObject>& rights : kvusers::Snapshot(rights_.get())) {
    TComPropertyObject held(rights.Get());
    TComPropertyObject bound = held.get_object(kRemoteObject);
    // A grant whose user or group went away keeps its name: a newcomer of
    // exactly that name takes it over.
    if (!bound && kvusers::NameOf(rights.Get()) == name) return held.set_object(kRemoteObject, object, true, nullptr);
    if (bound.get() == object) return S_FALSE;
  }
  ComPtr<IPropertyObject> made;
  HRESULT hr = KVCoGetNewObj(CLSID_RemoteUsersRights, nullptr, &made);
  if (FAILED(hr)) return hr;
  if (!made) return E_FAIL;
  TComPropertyObject rights(made.Get());
  rights.set_object(kRemoteObject, object, true, nullptr);
  hr = rights.set_object(kRemoteFolder, project_.get(), true, &context);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CRemoteUsersDlg::RemoveObjectFromProject(IPropertyObject* object) {
  for (const ComPtr<IPropertyObject>& rights : kvusers::Snapshot(rights_.get())) {
    if (TComPropertyObject(rights.Get()).get_object(kRemoteObject).get() != object) continue;
    TComPropertyObjectSet one = kvusers::NewTempSet();
    if (!one) return E_OUTOFMEMORY;
    HRESULT hr = one.insert(rights.Get(), true);
    if (FAILED(hr)) return hr;
    hr = KVCoDeleteObjects(one.get(), environment_.Get(), true);
    if (FAILED(hr)) return hr;
  }
  return S_FALSE;
}

void CRemoteUsersDlg::OnRemUserFromProject() {
  if (list_ == nullptr) return;
  TComPropertyObjectSet selection = kvusers::NewTempSet();
  if (!selection) return ShowError(E_OUTOFMEMORY);
  list_->GetSelItems(selection.get());
  HRESULT hr = KVCoDeleteObjects(selection.get(), environment_.Get(), true);
  if (FAILED(hr)) ShowError(hr);
}

void CRemoteUsersDlg::OnAddUser() {
  TComPropertyObjectSet selection = kvusers::NewTempSet();
  IPropertyObject* group = nullptr;
  if (selection && tree_->GetSelItems(selection.get()) == S_OK && selection.count() == 1 &&
      kvusers::IsGroup(selection.get_at(0).get()))
    group = selection.get_at(0).get();
  HRESULT hr = AddRemoteUser(environment_.Get(), group);
  if (FAILED(hr)) ShowError(hr);
}

void CRemoteUsersDlg::OnAddGroup() {
  HRESULT hr = AddRemoteGroup(environment_.Get());
  if (FAILED(hr)) ShowError(hr);
}

void CRemoteUsersDlg::OnRemove() {
  TComPropertyObjectSet selection = kvusers::NewTempSet();
  if (!selection || tree_->GetSelItems(selection.get()) != S_OK || selection.count() == 0) return;
  ComPtr<IPropertyObjectSet> users_collection;
  KVCoGetClassCollection(CLSID_RemoteUser, environment_.Get(), &users_collection);
  TComPropertyObjectSet users(users_collection.Get());
  const std::vector<ComPtr<IPropertyObject>> selected = kvusers::Snapshot(selection.get());

  if (selected.size() > 1) {
    if (!Confirm(GetSafeHwnd(), kStrAllGo) || !users) return;
    for (const ComPtr<IPropertyObject>& group : selected) {
      RemoveObjectFromProject(group.Get());
      groups_.erase(group.Get(), true, true);
    }
    for (const ComPtr<IPropertyObject>& user : kvusers::Snapshot(users.get())) {
      RemoveObjectFromProject(user.Get());
      users.erase(user.Get(), true, true);
    }
    return;
  }

  IPropertyObject* object = selected.front().Get();
  if (kvusers::IsGroup(object)) {
    const std::vector<ComPtr<IPropertyObject>> members = kvusers::Snapshot(kvusers::MembersOf(object).get());
    std::vector<ComPtr<IPropertyObject>> only_here;
    for (const ComPtr<IPropertyObject>& user : members)
      if (kvusers::MembersOf(user.Get()).count() == 1) only_here.push_back(user);
    if (!only_here.empty()) {
      if (!Confirm(GetSafeHwnd(), kStrSomeUsersGo)) return;
      // Their grants stay in the project, under their names.
      if (users)
        for (const ComPtr<IPropertyObject>& user : only_here) users.erase(user.Get(), true, true);
    }
    for (const ComPtr<IPropertyObject>& user : members) kvusers::MembersOf(user.Get()).erase(object, true, true);
    RemoveObjectFromProject(object);
    groups_.erase(object, true, true);
    return;
  }

  ComPtr<IPropertyObject> group;
  if (FAILED(tree_->GetObjectsOwner(&group)) || !group) return;
  if (kvusers::MembersOf(object).count() == 1 && !Confirm(GetSafeHwnd(), kStrUserGoes)) return;
  kvusers::MembersOf(group.Get()).erase(object, true, true);
  if (kvusers::MembersOf(object).count() == 0 && users) {
    RemoveObjectFromProject(object);
    users.erase(object, true, true);
  }
}

HRESULT CRemoteUsersDlg::QueryInterface(REFIID riid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (riid != IID_OF(IUnknown) && riid != IID_OF(IDropTarget)) return E_NOINTERFACE;
  *out = static_cast<IDropTarget*>(this);
  AddRef();
  return S_OK;
}

// Rows of the list dragged over the list itself are not dropped into the
// project again, whatever they carry.
bool CRemoteUsersDlg::IsOwnListDrag() const { return list_ != nullptr && list_->IsDragStarted(); }

HRESULT CRemoteUsersDlg::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  if (effect == nullptr) return E_INVALIDARG;
  if (IsOwnListDrag()) {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  if (!IsSourceInproc(data)) return E_INVALIDARG;
  if (!IsCLSIDPresent(data, CLSID_RemoteUser) && !IsCLSIDPresent(data, CLSID_RemoteUsersGroup))
    return E_INVALIDARG;
  *effect = DROPEFFECT_LINK;
  return S_OK;
}

HRESULT CRemoteUsersDlg::DragOver(DWORD, POINTL, DWORD*) { return S_OK; }

HRESULT CRemoteUsersDlg::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  if (data == nullptr || effect == nullptr) return E_INVALIDARG;
  if (IsOwnListDrag()) {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  FORMATETC format;
  format.cfFormat = GetDragDropFormatInproc();
  format.dwAspect = DVASPECT_CONTENT;
  format.lindex = 0;
  format.tymed = TYMED_ISTORAGE;
  STGMEDIUM medium;
  if (FAILED(data->GetData(&format, &medium))) return E_INVALIDARG;
  ComPtr<IPropertyObjectSet> objects;
  ReadFromDragDropStorage(medium, &objects);
  ReleaseStgMedium(&medium);
  if (!objects || objects->count() == 0) {
    *effect = DROPEFFECT_NONE;
    return E_INVALIDARG;
  }
  bool changed = false;
  HRESULT hr = AddObjectsToProject(objects.Get(), &changed);
  *effect = DROPEFFECT_LINK;
  UpdateCommands();
  return hr;
}

int32_t RunRemoteUsersDialog(HWND parent, IPropertyObjectSet* projects, IUnknown* environment) {
  try {
    CRemoteUsersDlg dialog(parent, projects, environment);
    return dialog.DoModal();
  } catch (HRESULT hr) {
    TErrorReporter::ErrorMessageBox(hr, parent, "", "", "");
    return -1;
  }
}
