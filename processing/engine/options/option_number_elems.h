// The options' whole-number fields: the elevation mask, the minimum
// observation time (usable only in "Fixed Time" mode) and the longest
// vector (a check box in place of the caption: unchecked, no limit).
#pragma once

#include "platform/dialogs/number_elements.h"
#include "platform/dialogs/property_elem_creators.h"

class CElevMaskDialogElem : public CIntDialogElem {
 public:
  CElevMaskDialogElem(YString name, int32_t id, IUnknown* environment);
};

class CMinTimeDialogElem : public CIntDialogElem {
 public:
  CMinTimeDialogElem(YString name, int32_t id, IUnknown* environment);
};

class CMaxBLLenDialogElem : public CIntDialogElem {
 public:
  // What checking the box starts from when the field is empty, in km.
  static constexpr int32_t kFirstLimit = 50;

  CMaxBLLenDialogElem(YString name, int32_t id, IUnknown* environment);
  CCheckDialogElem* GetCheckBox() const { return check_; }

  // Checked: the field's number; unchecked: the empty value.
  bool GetBinValue(yq_com::bin_value& value) const override;
  // Checked exactly when the value is a limit: not empty, and not the 0
  // that the options keep for "no limit". The field is usable only while
  // checked.
  bool SetBinValue(const yq_com::bin_value& value) override;
  bool OnCommand(int32_t id, int32_t code) override;

 private:
  void OnCheckClicked();
  CCheckDialogElem* check_;
};

// The minimum-time editor: enabled while some bound object is in "Fixed
// Time" mode (MinTimeType 1), following the mode as it changes.
class TMinTimePropDialogElem : public TUsualPropeptyDialogElem<CMinTimeDialogElem> {
 public:
  TMinTimePropDialogElem(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags, IUnknown* environment,
                         POExecutionContext* ctx);

 protected:
  void OnSetObject() override;
  void OnPropertyChange(int32_t id, const yq_com::bin_value& value) override;

 private:
  void EnableForBoundModes();
};
