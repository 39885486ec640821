// "Select TS Obs": the criteria dialog of total-station observations, its
// settings under "Select\TS Obs", and its command (sub-commands for
// observations and for occupations).
#pragma once

#include "select/frame/criteria_dialog.h"
#include "select/frame/criteria_elements.h"
#include "select/frame/select_command.h"
#include "select/tsobs/ts_obs_filter.h"

inline constexpr const char* kSelectTSObsPrefix = "Select\\TS Obs";

class TSelectTSObsDialog : public TCriteriaDialog {
 public:
  TSelectTSObsDialog(HWND parent, IPropertyObjectSet* selection, IUnknown* environment);
  TTSObsCriteria Criteria() const;

 protected:
  void RestoreChoices() override;
  ComPtr<IObjectFilter> BuildFilter() override;
  void WriteSettings() override;
  void OnSetDefault() override;
  bool ShowsWaitCursor() const override { return false; }

 private:
  static bool IsAngle(int v) { return v >= kTSHorzAngle && v <= kTSZenithAngle; }
  // The angle typed into criterion v's field; a text that is no angle
  // keeps the value read when the dialog opened. A field still showing
  // the text it was given gives back the value it was given: the text is
  // rounded, and an OK must not move a stored angle by that rounding.
  double AngleValue(int v) const;
  void ShowAngle(int v, double radians);

  CStringDialogElem* from_ = nullptr;
  CStringDialogElem* to_ = nullptr;
  TEditComboElem* source_ = nullptr;
  TDataComboElem* enabled_ = nullptr;
  TLinearUnitDialogElem* lengths_[kTSObsValueCount] = {};
  CStringDialogElem* angles_[kTSObsValueCount] = {};
  TDataComboElem* comparisons_[kTSObsValueCount] = {};
  CCheckDialogElem* related_point_ = nullptr;
  double stored_angles_[kTSObsValueCount] = {};
  double shown_angles_[kTSObsValueCount] = {};
  YString shown_angle_texts_[kTSObsValueCount];
  uint32_t stored_enabled_;
  uint32_t stored_comparisons_[kTSObsValueCount];
};

class TSelectTSObsCommand : public TSelectCommandBase, public CComCoClass<TSelectTSObsCommand> {
 public:
  TSelectTSObsCommand();
  KV_SELECT_COMMAND_CLASS(TSelectTSObsCommand, select_scripts::kSelectTSObs)

 protected:
  // Sub-command 1 (observations) is offered on a selection of total-station
  // occupations, of that class itself (by the objects' factories, not a
  // class derived from it): several only when the command admits several.
  HRESULT is_applicable(IPropertyObjectSet* selection, IUnknown* environment, int32_t sub_id,
                        uint32_t flags) override;
  HRESULT can_execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t* state_flags,
                      IUnknown* environment) override;
  HRESULT execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                  IUnknown* parameters, IPropStorage* storage, IUnknown** result) override;
};
