/*
 * Builds the dialog element for the two KML altitude options and hands it to the host as a COM
 * object. CreateOptionsPages makes the element for one selector value and nests it in one or two
 * containers, depending on the flags. The element fills its controls from the first storage while
 * it is constructed; after that OnCommand and SaveData work from the state of the controls.
 * Whether the check box is enabled is derived from the combo box by FollowCombo, at the end of
 * construction and on each selection change.
 */
#include "kml/export/kml_options_page.h"

#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "kml/export/kml_export_session.h"
#include "kml/export/kml_strings.h"
#include "platform/dialogs/basic_elements.h"
#include "platform/dialogs/choice_element.h"
#include "platform/dialogs/dialog_com_element.h"
#include "platform/framework/stored_value.h"
#include "platform/host/objdata/option_names.h"

namespace {
// Both the stored mode and the position of "Absolute" in the combo box's list, so the order of the
// two texts there must not change.
constexpr int32_t kAbsolute = 1;
constexpr uint32_t kTitledStyle = 0x100;
constexpr uint32_t kPlainStyle = 0x200;
}  // namespace

TKmlOptionsDialogElem::TKmlOptionsDialogElem(IPropStorage* storage, IPropStorage* defaults, HINSTANCE instance)
    : CContainerDialogElem("", 0, 0, 0, instance), storage_(storage), defaults_(defaults) {
  SetRowsCount(2);
  SetRowPerCent(0, 0);
  SetRowPerCent(1, 100);
  AddItem(new CStaticDialogElem(LoadModuleString(kml::strings::kAltitude), -1, 0, instance), 0, 1, true);
  const int32_t mode = kml::ReadStoredInt(storage, kml::keys::kAltMode, 1);
  combo_ = new CChoiceDialogElem("", kAltitudeComboId,
                                 {LoadModuleString(kml::strings::kClampedToGround), LoadModuleString(kml::strings::kAbsolute)},
                                 0, 0, instance);
  // A mode outside the list, such as 7, is not set: the selection stays at -1 and FollowCombo then
  // disables the check box.
  if (mode == 0 || mode == kAbsolute) combo_->SetBinValue(TStoredBinValue::Of(kBinSigned, mode));
  AddItem(combo_, 1, 1, true);
  const bool extend = kml::ReadStoredBool(storage, kml::keys::kExtendToGround, true);
  check_ = new CCheckDialogElem(LoadModuleString(kml::strings::kExtendToGround), kExtendCheckId, false, 0, instance);
  // The stored value is the box's initial state.
  check_->SetCheck(extend);
  AddItem(check_, 1, 1, extend);
  FollowCombo();
}

void TKmlOptionsDialogElem::FollowCombo() {
  if (check_ != nullptr) check_->EnableElem(combo_ != nullptr && combo_->GetSelection() == kAbsolute);
}

bool TKmlOptionsDialogElem::OnCommand(int32_t id, int32_t code) {
  if (id != kAltitudeComboId || code != kSelectionChanged) return CContainerDialogElem::OnCommand(id, code);
  FollowCombo();
  return true;
}

bool TKmlOptionsDialogElem::SaveData() {
  const TStoredBinValue mode = TStoredBinValue::Of(kBinSigned, int32_t{combo_ != nullptr ? combo_->GetSelection() : -1});
  for (IPropStorage* storage : {storage_.Get(), defaults_.Get()})
    if (storage != nullptr) storage->WriteValue(kml::keys::kAltMode, mode);
  // The tick is written even while the box is disabled, so the choice survives a spell in clamped
  // mode.
  if (check_ != nullptr) {
    const TStoredBinValue extend = TStoredBinValue::Of(kBinUnsigned, check_->IsChecked());
    for (IPropStorage* storage : {storage_.Get(), defaults_.Get()})
      if (storage != nullptr) storage->WriteValue(kml::keys::kExtendToGround, extend);
  }
  return CContainerDialogElem::SaveData();
}

namespace kml {

HRESULT CreateOptionsPages(IPropStorage* storage, IPropStorage* defaults, uint32_t flags, int32_t selector,
                           IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  const HINSTANCE instance = GetModuleInstance();
  TKmlOptionsDialogElem* options =
      selector == static_cast<int32_t>(0xFFFFFFFFu) ? new TKmlOptionsDialogElem(storage, defaults, instance) : nullptr;
  // With an options element, flags 5 give style 0, and the title becomes a label beside the
  // options; flags 2 give 0x100, and the outer container carries the title itself.
  uint32_t style = ((flags & 1) != 0 && options != nullptr) ? 0 : kTitledStyle;
  if (options == nullptr) style |= kPlainStyle;
  const bool titled = (style & kTitledStyle) != 0;
  YString title;
  // Flag 2 wins when both 2 and 4 are set; with neither, the title stays empty.
  if ((flags & 2) != 0) title = KVGetOptionNameFrom(titled);
  else if ((flags & 4) != 0) title = KVGetOptionNameTo(titled);
  auto* outer = new CContainerDialogElem(title, 0, 0, style, instance);
  if (options == nullptr) {
    delete outer;
    return S_FALSE;
  }
  if ((flags & 6) != 0 && !titled) {
    auto* inner = new CContainerDialogElem("", 0, 0, kPlainStyle, instance);
    inner->AddItem(new CStaticDialogElem(title, -1, 0, instance), 0, 0, true);
    inner->AddItem(options, 0, 1, true);
    outer->AddItem(inner, 0, 1, true);
  } else {
    outer->AddItem(options, 0, 1, true);
  }
  IDialogElement* element = nullptr;
  const HRESULT hr = CreatePropertyDialogComElem(outer, &element);
  if (FAILED(hr)) return hr;
  *out = element;
  return S_OK;
}

}  // namespace kml
