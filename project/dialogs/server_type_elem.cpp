/*
 * Shows a job's type as a switch and writes it back only when the switch and the type disagree.
 * The constructor ticks the switch from the stored type, clicks pass through OnCommand, which
 * refreshes what is enabled, and SaveData compares the switch with the type read afresh from the
 * project. The creator at the end makes this row for exactly one project and turns to the
 * framework's creators for other targets.
 */
#include "project/dialogs/server_type_elem.h"

#include "framework/dialogs/module_element_face.h"
#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "project/dialogs/project_dialog_ids.h"
#include "project/dialogs/remote_access.h"

using namespace kvproject;

namespace {

// 1 and 2 are jobs shared through the remote server; 0 and any value
// above 2 are not.
bool IsRemoteJobType(uint32_t type) { return type == 1 || type == 2; }

}  // namespace

CServerTypeDialogElem::CServerTypeDialogElem(YString name, int32_t id, IPropertyObject* project,
                                             POExecutionContext* ctx, IUnknown* environment)
    : CContainerDialogElem(std::move(name), id, 0, 768, GetModuleInstance()),
      environment_(environment),
      project_(project),
      ctx_(ctx) {
  if (project != nullptr) events_.Attach(project);
  HINSTANCE instance = GetModuleInstance();
  SetRowsCount(1);
  remote_access_ = new CCheckDialogElem(LoadModuleString(kStrRemoteAccess), kCtrlRemoteAccess,
                                        IsRemoteJobType(JobType()), 0, instance);
  AddItem(remote_access_, 0, 1.0, true);
  remote_users_ = new CButtonDialogElem(LoadModuleString(kStrRemoteUsers), kCtrlRemoteUsers, 0, instance);
  AddItem(remote_users_, 0, 0.0, true);
  UpdateCommandState();
}

// Detaching comes first, so that no post reaches the row while its members are being destroyed.
CServerTypeDialogElem::~CServerTypeDialogElem() { events_.DetachAll(); }

uint32_t CServerTypeDialogElem::JobType() const {
  // Without a project the answer stays at the initial 0, which counts as a job that is not shared.
  TBinValue<unsigned long> type(0u);
  if (project_) project_.get_value(kPropServerType, type);
  return type.Get();
}

// A job type the switch cannot show (above 2) always counts as changed, so
// that the job gets the type the switch shows, ticked or not.
bool CServerTypeDialogElem::IsChanged() const {
  const uint32_t type = JobType();
  // Type 2 with the switch ticked is unchanged and so stays 2; type 0 ticked, type 2 unticked and
  // type 3 in either state are changed.
  return type > 2 || remote_access_->IsChecked() != IsRemoteJobType(type);
}

void CServerTypeDialogElem::UpdateCommandState() {
  // Only S_OK counts as a running client, so a failed query leaves the switch usable.
  const bool client_running = AskRemoteClientStarted(environment_.Get()) == S_OK;
  remote_access_->EnableElem(!client_running);
  remote_users_->EnableElem(!client_running && remote_access_->IsChecked());
}

bool CServerTypeDialogElem::CreateElem(HWND parent) {
  if (!CContainerDialogElem::CreateElem(parent)) return false;
  // Asked again here because a remote client may have started or stopped since the constructor
  // ran.
  UpdateCommandState();
  return true;
}

bool CServerTypeDialogElem::OnCommand(int32_t id, int32_t code) {
  if (code == BN_CLICKED && id == kCtrlRemoteAccess) {
    // The switch's new state is the row's data from here on.
    remote_access_->TransferElemData(true);
    // Reads the tick just transferred, so the users button follows the switch at once, before
    // anything is saved.
    UpdateCommandState();
    return true;
  }
  if (code == BN_CLICKED && id == kCtrlRemoteUsers) {
    OpenRemoteUsers();
    // The client's state may have changed while the modal dialog was open.
    UpdateCommandState();
    return true;
  }
  return CContainerDialogElem::OnCommand(id, code);
}

void CServerTypeDialogElem::OpenRemoteUsers() {
  TComPropertyObjectSet projects = TComPropertyObjectSet::NewObj(1, false);
  if (!projects || !project_) return;
  // The dialog works on a set, so the one project is wrapped in a set of its own.
  projects.insert_ex(project_.get(), false, nullptr, -1);
  OpenRemoteUsersDialog(GetSafeHwnd(), projects.get(), environment_.Get());
}

bool CServerTypeDialogElem::SaveData() {
  // The contained elements save first, and a refusal there leaves the job type unwritten.
  if (!CContainerDialogElem::SaveData()) return false;
  if (!project_ || !IsChanged()) return true;
  // Inside the dialog's context, so that a refused write elsewhere in the
  // sheet takes this one back too.
  POExecutionContext* ctx = ctx_ != nullptr ? ctx_ : CurrentContext();
  // Only 0 or 1 is ever written: a job of type 2 that is unticked becomes 0, and one of type 3
  // left ticked becomes 1.
  const TBinValue<unsigned long> type(remote_access_->IsChecked() ? 1u : 0u);
  return SUCCEEDED(project_.set_value(kPropServerType, type, 0, true, ctx));
}

HRESULT CServerTypePropertyDialogElemCreator::create_element(IPropertyObjectSet* set, int32_t target, int32_t id,
                                                             uint32_t flags, IUnknown* environment,
                                                             POExecutionContext* ctx, IDialogElement** out) {
  if (target != 1) {
    HRESULT hr = object_list_.create_element(set, target, id, flags, environment, ctx, out);
    // The standard creator is tried whenever the object-list one answers anything but S_OK,
    // S_FALSE included.
    if (hr != S_OK) hr = standard_.create_element(set, target, id, flags, environment, ctx, out);
    return hr;
  }
  if (out == nullptr || set == nullptr) return E_POINTER;
  *out = nullptr;
  // S_FALSE with a null result means no row for an empty or multiple selection;
  // CPropertyPageElem::Build, for one, passes over such an entry.
  if (set->count() != 1) return S_FALSE;
  ComPtr<IPropertyObject> project;
  HRESULT hr = set->get_at(0, &project);
  if (FAILED(hr)) return hr;
  return CreateModuleElementFace(
      new CServerTypeDialogElem("", static_cast<int32_t>(flags), project.Get(), ctx, environment),
      &CServerTypeDialogElem::IsChanged, out);
}
