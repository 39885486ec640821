#include "processing/engine/options/auto_import_elem.h"

#include <atomic>

#include "framework/dialogs/module_element_face.h"
#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "processing/engine/options/option_ids.h"

using namespace kvprocessing;

namespace {

std::atomic<AutoImportSettingsRunner>& Runner() {
  static std::atomic<AutoImportSettingsRunner> runner{nullptr};
  return runner;
}

}  // namespace

void SetAutoImportSettingsRunner(AutoImportSettingsRunner runner) { Runner().store(runner); }

CAutoImportDialogElem::CAutoImportDialogElem(YString name, int32_t id, IPropertyObject* object, IUnknown* environment)
    : CContainerDialogElem(std::move(name), id, 0x300, 1, GetModuleInstance()),
      environment_(environment),
      object_(object) {
  HINSTANCE instance = GetModuleInstance();
  SetRowsCount(1);
  use_ = new CCheckDialogElem(LoadModuleString(kStrUseAutoImport), kCtrlUseAutoImport, StoredSwitch() != 0, 0,
                              instance);
  AddItem(use_, 0, 1.0, true);
  setup_ = new CButtonDialogElem(LoadModuleString(kStrAutoImportSetup), kCtrlAutoImportSetup, 0, instance);
  AddItem(setup_, 0, 0.0, true);
  UpdateCommandState();
}

uint8_t CAutoImportDialogElem::StoredSwitch() const {
  TBinValue<unsigned char> value(0);
  if (object_) object_->get_Value(kOptUseAutoImport, &value, 0);
  return value.Get();
}

bool CAutoImportDialogElem::IsDirty() const { return (use_->IsChecked() ? 1 : 0) != StoredSwitch(); }

void CAutoImportDialogElem::UpdateCommandState() { setup_->EnableElem(use_->IsChecked()); }

bool CAutoImportDialogElem::CreateElem(HWND parent) {
  if (!CContainerDialogElem::CreateElem(parent)) return false;
  UpdateCommandState();
  return true;
}

bool CAutoImportDialogElem::OnCommand(int32_t id, int32_t code) {
  if (code == BN_CLICKED && id == kCtrlUseAutoImport) {
    use_->TransferElemData(true);
    UpdateCommandState();
    return true;
  }
  if (code == BN_CLICKED && id == kCtrlAutoImportSetup) {
    OnSetup();
    return true;
  }
  return CContainerDialogElem::OnCommand(id, code);
}

// The settings dialog keeps its own settings; its answer changes nothing
// here.
void CAutoImportDialogElem::OnSetup() {
  if (AutoImportSettingsRunner run = Runner().load()) run(environment_.Get());
}

bool CAutoImportDialogElem::SaveData() {
  if (!CContainerDialogElem::SaveData()) return false;
  if (!object_) return true;
  const TBinValue<unsigned char> value(use_->IsChecked() ? 1 : 0);
  return SUCCEEDED(object_->set_Value(kOptUseAutoImport, value, 0, 1, CurrentContext()));
}

HRESULT CAutoImportPropertyDialogElemCreator::create_element(IPropertyObjectSet* set, int32_t target, int32_t id,
                                                             uint32_t flags, IUnknown* environment,
                                                             POExecutionContext* ctx, IDialogElement** out) {
  if (target != kPropertiesDialogTarget) {
    HRESULT hr = object_list_.create_element(set, target, id, flags, environment, ctx, out);
    if (hr == S_OK) return hr;
    return standard_.create_element(set, target, id, flags, environment, ctx, out);
  }
  if (out == nullptr || set == nullptr) return E_POINTER;
  *out = nullptr;
  if (set->count() != 1) return S_FALSE;
  ComPtr<IPropertyObject> object;
  HRESULT hr = set->get_at(0, &object);
  if (FAILED(hr)) return hr;
  return CreateModuleElementFace(
      new CAutoImportDialogElem(LoadModuleString(kStrAutoImportSection), id, object.Get(), environment),
      &CAutoImportDialogElem::IsDirty, out);
}
