#include "processing/engine/options/option_switch_elems.h"

#include "platform/dialogs/basic_elements.h"
#include "platform/framework/propclass/value_text.h"
#include "processing/engine/options/option_ids.h"

using namespace kvprocessing;

namespace {

// The first object's switch, read as a flag.
bool FirstObjectFlag(IPropertyObjectSet* set, int32_t id, bool* found) {
  *found = false;
  ComPtr<IPropertyObject> first;
  if (set == nullptr || set->count() == 0 || set->get_at(0, &first) != S_OK || !first) return false;
  *found = true;
  TStoredBinValue value;
  if (first->get_Value(id, &value, 0) != S_OK) return false;
  std::optional<int64_t> n = ValueAsInteger(value);
  return n && *n != 0;
}

}  // namespace

TSwitchingCheckPropertyDialogElem::TSwitchingCheckPropertyDialogElem(IPropertyObjectSet* set, int32_t target,
                                                                     int32_t id, uint32_t flags, IUnknown* environment,
                                                                     POExecutionContext* ctx,
                                                                     std::initializer_list<int32_t> others,
                                                                     bool enabled_when)
    : TBasePropertyDialogElem(set, target, id, flags, environment, ctx), others_(others), enabled_when_(enabled_when) {
  bool found = false;
  const bool state = FirstObjectFlag(set, id, &found);
  if (GetElement() == nullptr && found) SetElement(new CCheckDialogElem("", id, state, 0, nullptr));
  SetObject(set, true);
}

bool TSwitchingCheckPropertyDialogElem::CreateElem(HWND parent) {
  if (!TBasePropertyDialogElem::CreateElem(parent)) return false;
  SwitchOthers();
  return true;
}

void TSwitchingCheckPropertyDialogElem::OnSelfChange() { SwitchOthers(); }

void TSwitchingCheckPropertyDialogElem::OnPropertyChange(int32_t id, const yq_com::bin_value& value) {
  TBasePropertyDialogElem::OnPropertyChange(id, value);
  if (id == GetPropID()) SwitchOthers();
}

// What the box shows now: the user's state, or the objects' when the user
// has not touched it.
void TSwitchingCheckPropertyDialogElem::SwitchOthers() {
  const auto* box = dynamic_cast<const CCheckDialogElem*>(GetElement());
  const bool on = box != nullptr && box->IsChecked();
  for (int32_t other : others_) EnableOtherElement(this, other, on == enabled_when_);
}

TUseMeteoModelPropeptyDialogElem::TUseMeteoModelPropeptyDialogElem(IPropertyObjectSet* set, int32_t target, int32_t id,
                                                                   uint32_t flags, IUnknown* environment,
                                                                   POExecutionContext* ctx)
    : TSwitchingCheckPropertyDialogElem(set, target, id, flags, environment, ctx, {kOptTropoDryTemp, kOptTropoPressure},
                                        false) {}

TUseEstimateZenithPathDelayPropeptyDialogElem::TUseEstimateZenithPathDelayPropeptyDialogElem(
    IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags, IUnknown* environment,
    POExecutionContext* ctx)
    : TSwitchingCheckPropertyDialogElem(set, target, id, flags, environment, ctx,
                                        {kOptEZPDMinLength, kOptEZPDDuration, kOptEZPDDurationOfConstant}, true) {}
