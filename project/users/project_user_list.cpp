#include "project/users/project_user_list.h"

#include <memory>

#include "collaboration/VumoData.h"
#include "framework/module/module_instance.h"
#include "platform/dialogs/object_drag_data.h"
#include "platform/dialogs/properties_dialog.h"
#include "platform/objcore/error_reporter.h"
#include "platform/ui/window.h"
#include "project/users/remote_objects.h"

namespace {

constexpr DWORD kListStyle = 0x50830009;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;

TComPropertyObject ObjectOfRights(IPropertyObject* rights) {
  ComPtr<IPropertyObject> object;
  if (rights == nullptr || rights->get_Object(kRemoteObject, &object, 0) != S_OK) return {};
  return TComPropertyObject(object.Get());
}

}  // namespace

CRemoteUsersDlg::CProjectUserListElem::CProjectUserListElem(int32_t id, IUnknown* environment)
    : CWindowDialogElem(nullptr, kName, CSize{50, 50}, CSize{100, 100}, GetModuleInstance()),
      id_(id),
      environment_(environment) {}

CRemoteUsersDlg::CProjectUserListElem::~CProjectUserListElem() { DestroyElem(); }

void CRemoteUsersDlg::CProjectUserListElem::SetObject(const TComPropertyObjectSet& set) {
  set_ = set;
  selection_.clear();
  if (on_change_) on_change_();
}

bool CRemoteUsersDlg::CProjectUserListElem::ShouldShowObject(IPropertyObject* rights) const {
  return static_cast<bool>(ObjectOfRights(rights));
}

// One column (the user or group) whether all columns or the shown ones are asked.
int32_t CRemoteUsersDlg::CProjectUserListElem::GetColumnCount(bool) const { return 1; }

std::vector<ComPtr<IPropertyObject>> CRemoteUsersDlg::CProjectUserListElem::Rows() const {
  std::vector<ComPtr<IPropertyObject>> rows;
  for (const ComPtr<IPropertyObject>& rights : kvusers::Snapshot(set_.get()))
    if (ShouldShowObject(rights.Get())) rows.push_back(rights);
  return rows;
}

HRESULT CRemoteUsersDlg::CProjectUserListElem::GetSelItems(IPropertyObjectSet* out) const {
  if (out == nullptr) return E_POINTER;
  bool any = false;
  const std::vector<ComPtr<IPropertyObject>> rows = Rows();
  for (const ComPtr<IPropertyObject>& selected : selection_) {
    for (const ComPtr<IPropertyObject>& row : rows) {
      if (row.Get() != selected.Get()) continue;
      out->insert(row.Get(), 0, nullptr, -1);
      any = true;
    }
  }
  return any ? S_OK : S_FALSE;
}

bool CRemoteUsersDlg::CProjectUserListElem::HasSelection() const {
  TComPropertyObjectSet probe = kvusers::NewTempSet();
  return probe && GetSelItems(probe.get()) == S_OK;
}

ComPtr<IPropertyObject> CRemoteUsersDlg::CProjectUserListElem::RowNamed(std::string_view name) const {
  for (const ComPtr<IPropertyObject>& row : Rows())
    if (kvusers::NameOf(ObjectOfRights(row.Get()).get()) == name) return row;
  return {};
}

bool CRemoteUsersDlg::CProjectUserListElem::CreateElem(HWND parent) {
  if (GetWindow(true) != nullptr) return true;
  HWND window = CreateWindow(nullptr, "", kListStyle, CRect(), parent, id_, static_cast<IWindowHandler*>(this));
  SetWindow(window);
  return window != nullptr;
}

void CRemoteUsersDlg::CProjectUserListElem::DestroyElem() {
  if (HWND window = GetWindow(true)) ::DestroyWindow(window);
  SetWindow(nullptr);
}

bool CRemoteUsersDlg::CProjectUserListElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CProjectUserListElem" || CWindowDialogElem::IsClassOf(class_name);
}

bool CRemoteUsersDlg::CProjectUserListElem::AcceptsInput(std::string_view text) const {
  return text.empty() || RowNamed(text);
}

bool CRemoteUsersDlg::CProjectUserListElem::PutInput(std::string_view text) {
  if (text.empty()) {
    selection_.clear();
  } else {
    ComPtr<IPropertyObject> row = RowNamed(text);
    if (!row) return false;
    selection_.push_back(row);
  }
  if (on_change_) on_change_();
  return true;
}

ComPtr<IPropertyObject> CRemoteUsersDlg::CProjectUserListElem::GetFocusedItem() const {
  if (selection_.empty()) return {};
  for (const ComPtr<IPropertyObject>& row : Rows())
    if (row.Get() == selection_.back().Get()) return row;
  return {};
}

void CRemoteUsersDlg::CProjectUserListElem::OnBeginDrag() {
  TComPropertyObjectSet rows = kvusers::NewTempSet();
  ComPtr<CDragDropDataObject> data = ComPtr<CDragDropDataObject>::Adopt(CDragDropDataObject::Create());
  HRESULT hr = S_OK;
  if (!rows || !data) {
    hr = E_OUTOFMEMORY;
  } else if (GetSelItems(rows.get()) == S_OK && SUCCEEDED(hr = data->SetObjects(rows.get()))) {
    // Whatever effect the drop answers, the rows stay: taking users out of
    // the project is "<<".
    DWORD effect = DROPEFFECT_NONE;
    drag_started_ = true;
    hr = DoDragDrop(data.Get(), data.Get(), DROPEFFECT_MOVE, &effect);
    drag_started_ = false;
  }
  if (FAILED(hr)) TErrorReporter::ErrorMessageBox(hr, GetWindow(true), "", "", "");
}

HRESULT CRemoteUsersDlg::CProjectUserListElem::OpenFocusedProperties() {
  ComPtr<IPropertyObject> focused = GetFocusedItem();
  if (!focused) return S_OK;
  TComPropertyObject object = ObjectOfRights(focused.Get());
  TComPropertyObjectSet set = kvusers::NewTempSet();
  if (!set) return E_OUTOFMEMORY;
  HRESULT hr = set.insert(object.get(), true);
  if (FAILED(hr)) return hr;
  std::unique_ptr<CElementDialog> dialog(
      CreatePropertiesDialog(GetWindow(true), "", set.get(), environment_.Get(), true, 0, 0, nullptr));
  if (!dialog) return E_OUTOFMEMORY;
  dialog->DoModal();
  return S_OK;
}

LRESULT CRemoteUsersDlg::CProjectUserListElem::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  const LRESULT result = CWindowDialogElem::WindowProc(hwnd, msg, wparam, lparam);
  if (msg == WM_LBUTTONDBLCLK) {
    const HRESULT hr = OpenFocusedProperties();
    if (FAILED(hr)) TErrorReporter::ErrorMessageBox(hr, hwnd, "", "", "");
  }
  return result;
}
