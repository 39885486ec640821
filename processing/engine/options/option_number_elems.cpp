#include "processing/engine/options/option_number_elems.h"

#include "platform/framework/propclass/value_text.h"
#include "processing/engine/options/option_ids.h"

using namespace kvprocessing;

namespace {

bool IsFixedTimeMode(const yq_com::bin_value& value) {
  std::optional<int64_t> mode = ValueAsInteger(value);
  return mode && (*mode & 0xFF) == 1;  // read as one byte
}

}  // namespace

CElevMaskDialogElem::CElevMaskDialogElem(YString name, int32_t id, IUnknown*)
    : CIntDialogElem(std::move(name), id, 10, 1, 90, 0.3) {}

CMinTimeDialogElem::CMinTimeDialogElem(YString name, int32_t id, IUnknown*)
    : CIntDialogElem(std::move(name), id, 10, 1, 86400, 0.4) {}

CMaxBLLenDialogElem::CMaxBLLenDialogElem(YString name, int32_t id, IUnknown*)
    : CIntDialogElem(name, id, kFirstLimit, 1, 1000000, 0.4) {
  DeleteElement(GetCaptionItem());
  check_ = new CCheckDialogElem(name, kCtrlMaxBLLenCheck, false, 0, nullptr);
  AddItemAt(check_, 0, 0, 0.4, true);
}

bool CMaxBLLenDialogElem::GetBinValue(yq_com::bin_value& value) const {
  if (check_->IsChecked()) return CIntDialogElem::GetBinValue(value);
  value.Assign({kBinNone, 0, 1}, nullptr, 1);
  return true;
}

bool CMaxBLLenDialogElem::SetBinValue(const yq_com::bin_value& value) {
  std::optional<int64_t> n = ValueAsInteger(value);
  const bool limited = value.GetType() != kBinNone && value.GetData() != nullptr && !(n && *n == 0);
  check_->SetCheck(limited);
  GetSpinEdit()->EnableElem(limited);
  if (!limited) {
    GetSpinEdit()->SetEmpty();
    return true;
  }
  return CIntDialogElem::SetBinValue(value);
}

bool CMaxBLLenDialogElem::OnCommand(int32_t id, int32_t code) {
  if (id == kCtrlMaxBLLenCheck && code == BN_CLICKED) {
    OnCheckClicked();
    return true;
  }
  return CIntDialogElem::OnCommand(id, code);
}

// Unchecking removes the limit; checking starts from 50 km unless a number
// is there already.
void CMaxBLLenDialogElem::OnCheckClicked() {
  check_->TransferElemData(true);
  const bool checked = check_->IsChecked();
  CSpinEditDialogElem* spin = GetSpinEdit();
  spin->EnableElem(checked);
  if (!checked) {
    spin->SetEmpty();
  } else if (spin->IsEmpty()) {
    spin->SetNumber(kFirstLimit);
  }
}

TMinTimePropDialogElem::TMinTimePropDialogElem(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags,
                                               IUnknown* environment, POExecutionContext* ctx)
    : TUsualPropeptyDialogElem<CMinTimeDialogElem>(set, target, id, flags, environment, ctx) {
  EnableForBoundModes();
}

void TMinTimePropDialogElem::OnSetObject() {
  TUsualPropeptyDialogElem<CMinTimeDialogElem>::OnSetObject();
  EnableForBoundModes();
}

void TMinTimePropDialogElem::EnableForBoundModes() {
  bool fixed = false;
  for (const ComPtr<IPropertyObject>& object : GetObjects()) {
    TStoredBinValue mode;
    if (object->get_Value(kOptMinTimeType, &mode, 0) == S_OK && IsFixedTimeMode(mode)) fixed = true;
  }
  EnableElem(fixed);
}

void TMinTimePropDialogElem::OnPropertyChange(int32_t id, const yq_com::bin_value& value) {
  TUsualPropeptyDialogElem<CMinTimeDialogElem>::OnPropertyChange(id, value);
  if (id == kOptMinTimeType) EnableElem(IsFixedTimeMode(value));
}
