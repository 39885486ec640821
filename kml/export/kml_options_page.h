// The KML filters' options page: the altitude mode ("Clamped to ground",
// "Absolute") and, in absolute mode only, whether geometries reach down to
// the ground. Read from the run's storage, saved to both storages.
#pragma once

#include "platform/dialogs/container_element.h"
#include "platform/framework/commands/prop_storage.h"

class CChoiceDialogElem;
class CCheckDialogElem;

class TKmlOptionsDialogElem : public CContainerDialogElem {
 public:
  static constexpr int32_t kAltitudeComboId = 100;
  static constexpr int32_t kExtendCheckId = 101;
  static constexpr int32_t kSelectionChanged = 1;  // the combo box's notification

  TKmlOptionsDialogElem(IPropStorage* storage, IPropStorage* defaults, HINSTANCE instance);
  // The combo box's selection change enables or disables the check box.
  bool OnCommand(int32_t id, int32_t code) override;
  // Writes both keys to both storages.
  bool SaveData() override;

  CChoiceDialogElem* AltitudeCombo() const { return combo_; }
  CCheckDialogElem* ExtendCheck() const { return check_; }

 private:
  void FollowCombo();
  ComPtr<IPropStorage> storage_;
  ComPtr<IPropStorage> defaults_;
  CChoiceDialogElem* combo_ = nullptr;  // owned by the container
  CCheckDialogElem* check_ = nullptr;
};

namespace kml {
// The filters' pages: the options element only for the selector
// 0xFFFFFFFF, inside a titled container; S_FALSE (1) and nothing otherwise.
HRESULT CreateOptionsPages(IPropStorage* storage, IPropStorage* defaults, uint32_t flags, int32_t selector,
                           IUnknown** out);
}  // namespace kml
