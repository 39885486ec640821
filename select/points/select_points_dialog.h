// "Select Points": the criteria dialog of points, its settings under
// "Select\Points", and its command.
#pragma once

#include "platform/framework/property_object.h"
#include "select/frame/criteria_dialog.h"
#include "select/frame/criteria_elements.h"
#include "select/frame/select_command.h"
#include "select/points/point_filter.h"

inline constexpr const char* kSelectPointsPrefix = "Select\\Points";

// The point-type list in list order: texts and category bits.
const std::vector<TCriteriaItem>& PointTypeItems();

class TSelectPointsDialog : public TCriteriaDialog {
 public:
  TSelectPointsDialog(HWND parent, IPropertyObjectSet* selection, IUnknown* environment);

  // The criteria the fields give now (after the controls' data is taken).
  TPointCriteria Criteria() const;

 protected:
  void RestoreChoices() override;
  ComPtr<IObjectFilter> BuildFilter() override;
  void WriteSettings() override;
  void OnSetDefault() override;
  std::vector<std::string> KeptFields() override;
  std::vector<std::string> CriteriaFields() override;

 private:
  // The fields that hold another value than their default, those the
  // script answered too unless `unanswered_only`.
  std::vector<std::string> FieldsSet(bool unanswered_only);

  CStringDialogElem* name_ = nullptr;
  CStringDialogElem* note_ = nullptr;
  CStringDialogElem* code_ = nullptr;
  CStringDialogElem* layer_ = nullptr;
  TEditComboElem* source_ = nullptr;
  TDataComboElem* horizontal_mode_ = nullptr;
  TDataComboElem* vertical_mode_ = nullptr;
  TLinearUnitDialogElem* horizontal_ = nullptr;
  TLinearUnitDialogElem* vertical_ = nullptr;
  TDataListElem* types_ = nullptr;
  TDataComboElem* enabled_ = nullptr;
  // The stored choices, selected once the controls exist.
  uint32_t stored_horizontal_mode_, stored_vertical_mode_, stored_enabled_, stored_types_;
};

class TSelectPointsCommand : public TSelectCommandBase, public CComCoClass<TSelectPointsCommand> {
 public:
  TSelectPointsCommand();
  KV_SELECT_COMMAND_CLASS(TSelectPointsCommand, select_scripts::kSelectPoints)

 protected:
  HRESULT execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                  IUnknown* parameters, IPropStorage* storage, IUnknown** result) override;
};
