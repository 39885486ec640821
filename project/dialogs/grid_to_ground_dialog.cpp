/*
 * Runs the dialog in two stages: OK only takes and checks the input, and SaveStep writes it to the
 * objects when the owner saves. The radio group picks one of the page's tabs, and that choice also
 * decides which tab is checked and saved. Two readings of the group are kept apart: what its
 * buttons show now drives the tabs, while what it last took drives checking, saving and the test
 * for changes.
 */
#include "project/dialogs/grid_to_ground_dialog.h"

#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "platform/host/objects/host_classes.h"
#include "platform/objcore/error_reporter.h"
#include "platform/ui/messages.h"
#include "project/dialogs/project_dialog_ids.h"

using namespace kvproject;

namespace {

// Empty when the set is null or has no objects; callers test the result before using it.
ComPtr<IPropertyObject> FirstObject(IPropertyObjectSet* set) {
  ComPtr<IPropertyObject> first;
  if (set != nullptr && set->count() > 0) set->get_at(0, &first);
  return first;
}

}  // namespace

CGridToGroundDialog::CGridToGroundDialog(HWND parent, YString title, IPropertyObjectSet* set, IUnknown* environment,
                                         POExecutionContext* ctx)
    : CElementDialog(parent, title, GetModuleInstance(), true, 2000),
      set_(set),
      environment_(environment),
      ctx_(ctx) {
  HINSTANCE instance = GetModuleInstance();
  ok_ = new CButtonDialogElem(LoadModuleString(kStrOK), IDOK, 0, instance);
  cancel_ = new CButtonDialogElem(LoadModuleString(kStrCancel), IDCANCEL, 0, instance);
  radio_ = new CRadioGroupElem("", 0, 0, instance);

  ComPtr<IPropertyObject> first = FirstObject(set);
  // The class of the first object decides for the whole set. For another class no radio buttons
  // are added, and both selection readers answer 0, the first tab.
  grid_to_ground_ = first && first->GetMapFactory() != nullptr &&
                    first->GetMapFactory()->is_GUID(CLSID_HostGridToGround);
  radio_->SetElemFlag(256, false);
  radio_->SetElemFlag(512, true);
  if (grid_to_ground_) {
    radio_->AddRadio(LoadModuleString(kStrGroundOrigin), kCtrlGroundOrigin, 129);
    radio_->AddRadio(LoadModuleString(kStrParameters), kCtrlParameters, 129);
  }

  // The buttons come first: a scripted "Cancel" presses id 2, which the
  // page's editor of the origin point (property 2) carries as well.
  GetRoot().SetRowsCount(3);
  AddItem(ok_, 0, 0.0, true);
  AddItem(cancel_, 0, 0.0, true);
  ok_->SetElemFlag(128, true);
  cancel_->SetElemFlag(128, true);
  // The page can be null, so each later use of it is guarded.
  page_ = CreatePropertyPage(title, 10, set, environment, ctx, 0, 0, false);
  if (page_ != nullptr) {
    AddItem(page_, 1, 1.0, true);
    if (page_->GetTabElem() != nullptr) page_->GetTabElem()->SetElemFlag(256, false);
  }
  AddItem(radio_, 2, 1.0, true);

  ComPtr<IPropertyObject> origin;
  if (first) first->get_Object(kGtgOriginPoint, &origin, 0);
  // An object without an origin point starts on 1, the parameters; one with an origin point, or of
  // another class, starts on 0. IsChanged compares against this value later.
  initial_selection_ = grid_to_ground_ && !origin ? 1 : 0;
  radio_->SetSelection(initial_selection_);
  SwitchPage();
}

// Done here, while the members still exist, since they are gone by the time the base destructor
// runs.
CGridToGroundDialog::~CGridToGroundDialog() { DestroyWindow(); }

int32_t CGridToGroundDialog::SavedSelection() const {
  return grid_to_ground_ ? radio_->GetSelection() : 0;
}

int32_t CGridToGroundDialog::ShownSelection() const {
  return grid_to_ground_ ? radio_->GetControlSelection() : 0;
}

// Tabs other than the chosen one are disabled as well as hidden: with selection 1, tab 0 is
// disabled and tab 1 enabled.
void CGridToGroundDialog::SwitchPage() {
  if (page_ == nullptr) return;
  const int32_t s = ShownSelection();
  page_->SelectTab(s);
  for (int32_t i = 0; i < page_->GetPageCount(); ++i) page_->GetPageElem(i)->EnableElem(i == s);
}

bool CGridToGroundDialog::OnInitDialog() {
  if (!CElementDialog::OnInitDialog()) return false;
  // The constructor has already done this once; it is repeated now that the base has initialised
  // the dialog, because the choice is read from the buttons themselves.
  SwitchPage();
  return true;
}

void CGridToGroundDialog::OnOK() {
  // The group must take its choice first: SavedSelection reads it just below to pick the tab that
  // is taken and checked.
  if (!radio_->TransferElemData(true)) return;
  CContainerDialogElem* chosen = page_ != nullptr ? page_->GetPageElem(SavedSelection()) : nullptr;
  if (chosen != nullptr) {
    if (!chosen->TransferElemData(true)) return;
    // A value the objects would refuse is said now, while the user can
    // still correct it; the sheet writes it only later.
    for (TBasePropertyDialogElem* editor : page_->GetPageEditors(SavedSelection())) {
      const HRESULT refusal = editor->CheckCurrentInput();
      if (refusal != S_OK) {
        TErrorReporter::ErrorMessageBox(refusal, GetSafeHwnd(), "", "", "");
        // Returning without EndDialog keeps the dialog open at the first refused value.
        return;
      }
    }
  }
  EndDialog(IDOK);
}

bool CGridToGroundDialog::OnCommand(int32_t id, int32_t code) {
  if (code == BN_CLICKED && (id == kCtrlGroundOrigin || id == kCtrlParameters)) {
    // Only the shown tab follows the click; the saved selection stays as it was until OK takes it.
    SwitchPage();
    return true;
  }
  return CElementDialog::OnCommand(id, code);
}

bool CGridToGroundDialog::SaveStep() {
  // A context given at construction wins; otherwise the one current at the time of saving is used.
  POExecutionContext* ctx = ctx_ != nullptr ? ctx_ : CurrentContext();
  const int32_t s = SavedSelection();
  // The origin points are dropped before the page is saved, and the first refusal ends the step
  // with false, so the parameters are then not written.
  if (grid_to_ground_ && s == 1 && set_) {
    for (uint32_t i = 0; i < set_->count(); ++i) {
      ComPtr<IPropertyObject> object;
      if (set_->get_at(i, &object) != S_OK || !object) continue;
      if (FAILED(object->set_Object(kGtgOriginPoint, nullptr, 1, ctx, -1))) return false;
    }
  }
  CContainerDialogElem* chosen = page_ != nullptr ? page_->GetPageElem(s) : nullptr;
  // Only the chosen tab is saved, so input left on the other one is not written. Having no page
  // counts as success.
  return chosen == nullptr || chosen->SaveData();
}

bool CGridToGroundDialog::IsChanged() const {
  // A changed choice counts by itself, even when no value on the page was edited.
  return SavedSelection() != initial_selection_ || (page_ != nullptr && page_->IsModified());
}
