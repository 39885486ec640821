/*
 * Runs three commands through one execute: each subclass hands the base its table row and a mode,
 * and the base passes a common filter with that mode to SelectByFilterIn.
 */
#include "select/whole/whole_selection_commands.h"

#include "platform/host/common_object_filter.h"
#include "select/frame/selection_access.h"

TWholeSelectionCommand::TWholeSelectionCommand(const TSelectCommandRow& row, int32_t mode) : mode_(mode) {
  InitFromRow(row);
}

HRESULT TWholeSelectionCommand::execute(IPropertyObjectSet*, int32_t, uint32_t, IUnknown* environment, IUnknown*,
                                        IPropStorage*, IUnknown** result) {
  if (result == nullptr) return E_POINTER;
  ComPtr<IObjectFilter> filter;
  KVCoCreateCommonObjectFilter(&filter, nullptr, false, false, false, environment);
  // The mode is all that tells the three commands apart here; the incoming selection and
  // sub-command id are not used.
  kvselect::SelectByFilterIn(environment, filter.Get(), mode_);
  return S_OK;
}

TSelectAllCommand::TSelectAllCommand() : TWholeSelectionCommand(select_rows::kSelectAll, kSelectAdd) {}
TSelectNoneCommand::TSelectNoneCommand() : TWholeSelectionCommand(select_rows::kSelectNone, kSelectRemove) {}
TInvertSelectionCommand::TInvertSelectionCommand()
    : TWholeSelectionCommand(select_rows::kInvertSelection, kSelectInvert) {}
