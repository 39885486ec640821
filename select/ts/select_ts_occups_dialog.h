// "Select TS Occupations": the criteria dialog of total-station set-ups,
// its settings under "Select\TS Occups", and its command.
#pragma once

#include "select/frame/criteria_dialog.h"
#include "select/frame/criteria_elements.h"
#include "select/frame/select_command.h"
#include "select/ts/ts_occups_filter.h"

inline constexpr const char* kSelectTSOccupsPrefix = "Select\\TS Occups";

// The comparison lists' items: Less than, Greater than, Equal to, Do not use.
const std::vector<TCriteriaItem>& ComparisonItems();

class TSelectTSOccupsDialog : public TCriteriaDialog {
 public:
  TSelectTSOccupsDialog(HWND parent, IPropertyObjectSet* selection, IUnknown* environment);
  TTSOccupsCriteria Criteria() const;

 protected:
  void RestoreChoices() override;
  ComPtr<IObjectFilter> BuildFilter() override;
  void WriteSettings() override;
  void OnSetDefault() override;

 private:
  CStringDialogElem* name_ = nullptr;
  TLinearUnitDialogElem* height_ = nullptr;
  TDataComboElem* comparison_ = nullptr;
  TEditComboElem* source_ = nullptr;
  CCheckDialogElem* related_points_ = nullptr;
  CCheckDialogElem* related_observations_ = nullptr;
  uint32_t stored_comparison_;
};

class TSelectTSOccupsCommand : public TSelectCommandBase, public CComCoClass<TSelectTSOccupsCommand> {
 public:
  TSelectTSOccupsCommand();
  KV_SELECT_COMMAND_CLASS(TSelectTSOccupsCommand, select_scripts::kSelectTSOccups)

 protected:
  HRESULT execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                  IUnknown* parameters, IPropStorage* storage, IUnknown** result) override;
};
