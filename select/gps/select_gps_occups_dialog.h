// "Select GPS Occupations": the criteria dialog of GPS occupations, its
// settings under "Select\GPS Occups", and its command.
#pragma once

#include "select/frame/criteria_dialog.h"
#include "select/frame/criteria_elements.h"
#include "select/frame/select_command.h"
#include "select/frame/time_elements.h"
#include "select/gps/gps_occups_filter.h"

// The base class receives this as the settings prefix, separate from that of the observation
// dialog, so equal key names such as "Start time" do not collide.
inline constexpr const char* kSelectGPSOccupsPrefix = "Select\\GPS Occups";

class TSelectGPSOccupsDialog : public TCriteriaDialog {
 public:
  // The selection serves to fill the source combo during construction and is not kept in a member.
  TSelectGPSOccupsDialog(HWND parent, IPropertyObjectSet* selection, IUnknown* environment);
  TGPSOccupsCriteria Criteria() const;

 protected:
  // Applies the stored_ fields to the combos and the method list, so it must run after the
  // constructor has read them.
  void RestoreChoices() override;
  ComPtr<IObjectFilter> BuildFilter() override;
  void WriteSettings() override;
  void OnSetDefault() override;

 private:
  // Plain pointers to elements made in the constructor, which also hands them to AddItem; no code
  // of this class deletes them. The methods use them without a null check.
  CStringDialogElem* name_ = nullptr;
  CStringDialogElem* original_name_ = nullptr;
  CStringDialogElem* code_ = nullptr;
  TDataListElem* methods_ = nullptr;
  TLinearUnitDialogElem* height_ = nullptr;
  TDataComboElem* height_comparison_ = nullptr;
  TEditComboElem* source_ = nullptr;
  TGpsDateTimeElem* start_ = nullptr;
  TGpsDateTimeElem* end_ = nullptr;
  TDurationDialogElement* duration_ = nullptr;
  TDataComboElem* start_comparison_ = nullptr;
  TDataComboElem* end_comparison_ = nullptr;
  TDataComboElem* duration_comparison_ = nullptr;
  CCheckDialogElem* related_points_ = nullptr;
  CCheckDialogElem* related_observations_ = nullptr;
  // No initializer here: the constructor assigns all five. stored_methods_ is a set of list
  // positions, the other four are comparison values.
  uint32_t stored_height_, stored_start_, stored_end_, stored_duration_, stored_methods_;
};

class TSelectGPSOccupsCommand : public TSelectCommandBase, public CComCoClass<TSelectGPSOccupsCommand> {
 public:
  TSelectGPSOccupsCommand();
  KV_SELECT_COMMAND_CLASS(TSelectGPSOccupsCommand, select_scripts::kSelectGPSOccups)

 protected:
  HRESULT execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                  IUnknown* parameters, IPropStorage* storage, IUnknown** result) override;
};
