/*
 * Builds a row that edits the grid-to-ground objects held by the projects, in two layers. The
 * outer element belongs to the project's property and collects the held objects; the inner row
 * shows their "in use" editor and a button, and makes the dialog for everything else on demand.
 * Saving, enabling and finding editors pass from the outer element to the row, and the row passes
 * saving and the search for other properties on to its dialog. The dialog, once made, is kept
 * until the row goes, so input it took is still there when the sheet saves.
 */
#include "project/dialogs/grid_to_ground_elem.h"

#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "platform/dialogs/basic_elements.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/propclass/property_sheet.h"
#include "project/dialogs/project_dialog_ids.h"

using namespace kvproject;

namespace {

constexpr int32_t kStaticId = -1;

// Empty when the set is null or has no objects, as happens when no project holds a grid-to-ground
// object.
ComPtr<IPropertyObject> FirstObject(IPropertyObjectSet* set) {
  ComPtr<IPropertyObject> first;
  if (set != nullptr && set->count() > 0) set->get_at(0, &first);
  return first;
}

// The editor the class of the objects makes for "in use", none when it
// shows no such property.
ComPtr<IDialogElement> MakeInUseElement(IPropertyObjectSet* set, IUnknown* environment, POExecutionContext* ctx) {
  ComPtr<IDialogElement> made;
  ComPtr<IPropertyObject> first = FirstObject(set);
  if (!first || first->GetMapFactory() == nullptr) return made;
  TPropertyElemParams params;
  if (get_elem_params(first->GetMapFactory(), kGtgInUse, &params) != S_OK) return made;
  // The property's class may bring its own creator; without one the standard creator is used,
  // which lives only for this call.
  TPropertyDialogElemCreator* creator = params.property_class ? params.property_class->get_elem_creator() : nullptr;
  TStdPropertyDialogElemCreator standard(nullptr, true);
  if (creator == nullptr) creator = &standard;
  // An error, a null result and an element without a face all end as an empty pointer, so the row
  // has a single case to test.
  if (creator->create_element(set, kPropertiesDialogTarget, kGtgInUse, params.flags, environment, ctx, &made) !=
          S_OK ||
      !made || made->GetElement() == nullptr)
    made.Reset();
  return made;
}

}  // namespace

TGridToGroundElem::TGridToGroundElem(YString name, int32_t id, IPropertyObjectSet* set, IUnknown* environment,
                                     POExecutionContext* ctx)
    : CContainerDialogElem(std::move(name), id, 0, 512, GetModuleInstance()),
      set_(set),
      environment_(environment),
      ctx_(ctx) {
  SetRowsCount(1);
  // `in_use_` keeps the reference to the editor, while the row only borrows its face. The
  // destructor has to undo the two in the right order.
  in_use_ = MakeInUseElement(set, environment, ctx);
  if (in_use_) {
    CDialogElement* elem = in_use_->GetElement();
    elem->SetName(GetName());
    // If the row does not accept the face, the editor is dropped, and the plain label below takes
    // its place.
    if (!AddBorrowedItem(elem, 0, 0.5, true)) in_use_.Reset();
  }
  if (!in_use_) AddItem(new CStaticDialogElem(GetName(), kStaticId, 0, GetModuleInstance()), 0, 0.5, true);
  AddItem(new CButtonDialogElem("...", kCtrlGridToGroundMore, 0, GetModuleInstance()), 0, 0.5, true);
}

// The row lets go of the borrowed editor before its face goes.
TGridToGroundElem::~TGridToGroundElem() {
  // The dialog was given this row's window as its parent, so it goes first, while the row is still
  // whole.
  dialog_.reset();
  SetRowsCount(0);
  in_use_.Reset();
}

// Makes the dialog at most once. The parent window is the one the row has at that moment, and
// later calls return the same dialog with the input it holds.
CGridToGroundDialog* TGridToGroundElem::EnsureDialog() {
  if (!dialog_)
    dialog_ = std::make_unique<CGridToGroundDialog>(GetSafeHwnd(), LoadModuleString(kStrGridToGround), set_.Get(),
                                                    environment_.Get(), ctx_);
  return dialog_.get();
}

// Nothing is written to the objects here, whatever the answer; that waits for SaveData.
int32_t TGridToGroundElem::OpenDialog() { return EnsureDialog()->DoModal(); }

bool TGridToGroundElem::OnCommand(int32_t id, int32_t code) {
  if (code == BN_CLICKED && id == kCtrlGridToGroundMore) {
    OpenDialog();
    return true;
  }
  return CContainerDialogElem::OnCommand(id, code);
}

CDialogElement* TGridToGroundElem::FindOtherElement(int32_t id) {
  // "In use" is answered by the row itself, without making the dialog. Any other id makes the
  // dialog if needed, though it does not open it, and gives null when there is no page.
  if (id == kGtgInUse) return in_use_ ? in_use_->GetElement() : nullptr;
  CPropertyPageElem* page = EnsureDialog()->GetPage();
  return page != nullptr ? page->GetPropertyElement(id) : nullptr;
}

bool TGridToGroundElem::SaveData() {
  // The row's own items are saved first, and a failure there leaves the dialog's input unwritten.
  // A dialog that was never made has nothing to save and counts as success.
  if (!CContainerDialogElem::SaveData()) return false;
  return !dialog_ || dialog_->SaveStep();
}

void TGridToGroundElem::EnableElem(bool enable) {
  CContainerDialogElem::EnableElem(enable);
  // Only disabling touches the value. A switch at 1 goes to 0 when the row is disabled and stays
  // at 0 when the row is enabled again, because the earlier value is not remembered.
  if (!enable && in_use_) {
    const uint8_t off = 0;
    in_use_->GetElement()->SetBinValue(TStoredBinValue::Of<uint8_t>(kBinUnsigned, off));
  }
}

bool TGridToGroundElem::GetBinValue(yq_com::bin_value& value) const {
  // The value of the row is that of its "in use" switch; the container answers only when the row
  // shows a plain label.
  if (in_use_) return in_use_->GetElement()->GetBinValue(value);
  return CContainerDialogElem::GetBinValue(value);
}

// The cast is needed because the editor is held as a plain dialog element, while IsDirty belongs
// to the property editors; an editor of another kind is passed over. A dialog that was never made
// counts as unchanged.
bool TGridToGroundElem::IsModified() const {
  if (in_use_)
    if (auto* editor = dynamic_cast<TBasePropertyDialogElem*>(in_use_->GetElement()); editor && editor->IsDirty())
      return true;
  return dialog_ && dialog_->IsChanged();
}

namespace {

// The grid-to-ground objects held by the objects of `set`.
ComPtr<IPropertyObjectSet> HeldGridToGround(IPropertyObjectSet* set) {
  ComPtr<IPropertyObjectSet> held;
  // The result is null if the set cannot be made, and empty if no object holds a grid-to-ground
  // object; the row then shows only its label.
  if (KVCoCreateFastPropertyObjectSet(false, &held) != S_OK || !held) return held;
  for (uint32_t i = 0; set != nullptr && i < set->count(); ++i) {
    ComPtr<IPropertyObject> object, gtg;
    // Objects that cannot be fetched, and below those that hold nothing, are skipped, so the
    // result may be smaller than `set`.
    if (set->get_at(i, &object) != S_OK || !object) continue;
    if (object->get_Object(kPropGridToGround, &gtg, 0) == S_OK && gtg) held->insert(gtg.Get(), 0, nullptr, -1);
  }
  return held;
}

}  // namespace

TGridToGroundDialogElem::TGridToGroundDialogElem(IPropertyObjectSet* set, int32_t target, int32_t id,
                                                 uint32_t flags, IUnknown* environment, POExecutionContext* ctx)
    : TBasePropertyDialogElem(set, target, id, flags, environment, ctx) {
  // Two sets are in play: the row edits the held objects, while this element itself stays bound to
  // the projects in `set`.
  ComPtr<IPropertyObjectSet> held = HeldGridToGround(set);
  SetElement(new TGridToGroundElem(LoadModuleString(kStrGridToGround), static_cast<int32_t>(flags), held.Get(),
                                   environment, ctx));
  SetObject(set, true);
}

// Goes straight to the row and leaves out the base, since the projects keep the same object and
// only its contents are written.
bool TGridToGroundDialogElem::SaveData() { return GetGridToGroundElem()->SaveData(); }

void TGridToGroundDialogElem::EnableElem(bool enable) {
  TBasePropertyDialogElem::EnableElem(enable);
  // The row has to be told as well, because its own EnableElem is what sets the "in use" switch to
  // 0.
  GetGridToGroundElem()->EnableElem(enable);
}

bool TGridToGroundDialogElem::IsModified() const { return GetGridToGroundElem()->IsModified(); }

// Lets a holder of this element reach the editors of the held object, including those on the
// dialog's page.
CDialogElement* TGridToGroundDialogElem::FindOtherElement(int32_t id) {
  return GetGridToGroundElem()->FindOtherElement(id);
}

bool TGridToGroundDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "TGridToGroundDialogElem" || TBasePropertyDialogElem::IsClassOf(class_name);
}

HRESULT TGridToGroundDialogElemCreator::create_element(IPropertyObjectSet* set, int32_t target, int32_t id,
                                                       uint32_t flags, IUnknown* environment, POExecutionContext* ctx,
                                                       IDialogElement** out) {
  // Cleared before the checks, so a null set leaves the caller with a null result and E_POINTER.
  if (out != nullptr) *out = nullptr;
  if (set == nullptr || out == nullptr) return E_POINTER;
  return CreateBasePropertyDialogComElem(new TGridToGroundDialogElem(set, target, id, flags, environment, ctx),
                                         nullptr, out);
}
