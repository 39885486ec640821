// "Select GPS Obs": the criteria dialog of GPS observations, its settings
// under "Select\GPS Obs", and its command. It takes no selection and has
// no source list.
#pragma once

#include "select/frame/criteria_dialog.h"
#include "select/frame/criteria_elements.h"
#include "select/frame/select_command.h"
#include "select/frame/time_elements.h"
#include "select/gps/gps_obs_filter.h"

// Passed to the base class as the place of the settings. Changing it leaves values stored under
// the old prefix unread.
inline constexpr const char* kSelectGPSObsPrefix = "Select\\GPS Obs";

class TSelectGPSObsDialog : public TCriteriaDialog {
 public:
  TSelectGPSObsDialog(HWND parent, IUnknown* environment);
  // Reads the elements as they are at the moment of the call, so two calls can differ if the user
  // edits in between.
  TGPSObsCriteria Criteria() const;

 protected:
  void RestoreChoices() override;
  ComPtr<IObjectFilter> BuildFilter() override;
  void WriteSettings() override;
  void OnSetDefault() override;

 private:
  // The elements are created in the constructor and handed to AddItem; this class declares no
  // destructor and deletes none of them.
  CStringDialogElem* from_ = nullptr;
  CStringDialogElem* to_ = nullptr;
  TDataListElem* types_ = nullptr;
  TGpsDateTimeElem* start_ = nullptr;
  TDurationDialogElement* duration_ = nullptr;
  TDataComboElem* start_comparison_ = nullptr;
  TDataComboElem* duration_comparison_ = nullptr;
  TDataListElem* solutions_ = nullptr;
  TDataComboElem* enabled_ = nullptr;
  TLinearUnitDialogElem* values_[kObsValueCount] = {};
  TDataComboElem* comparisons_[kObsValueCount] = {};
  // These have no initializer and get their values at the end of the constructor's reading steps.
  // The types and solutions hold position sets, the other fields the data value of one combo
  // entry.
  uint32_t stored_start_, stored_duration_, stored_enabled_, stored_types_, stored_solutions_;
  uint32_t stored_comparisons_[kObsValueCount];
};

class TSelectGPSObsCommand : public TSelectCommandBase, public CComCoClass<TSelectGPSObsCommand> {
 public:
  TSelectGPSObsCommand();
  KV_SELECT_COMMAND_CLASS(TSelectGPSObsCommand, select_scripts::kSelectGPSObs)

 protected:
  HRESULT execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                  IUnknown* parameters, IPropStorage* storage, IUnknown** result) override;
};
