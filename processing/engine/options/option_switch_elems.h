// The check boxes that switch other fields of the troposphere page: "Use
// Meteo Model" greys out the dry temperature and the pressure (the model
// supplies them), and the zenith-delay "Use" enables the three values of
// its estimation.
#pragma once

#include <initializer_list>
#include <vector>

#include "platform/dialogs/property_element.h"

// A check box for a one-byte switch that enables or disables the editors
// of other properties of the same dialog as its state says: those fields
// are enabled exactly when the state equals `enabled_when`.
class TSwitchingCheckPropertyDialogElem : public TBasePropertyDialogElem {
 public:
  TSwitchingCheckPropertyDialogElem(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags,
                                    IUnknown* environment, POExecutionContext* ctx, std::initializer_list<int32_t> others,
                                    bool enabled_when);
  bool CreateElem(HWND parent) override;

 protected:
  void OnSelfChange() override;
  void OnPropertyChange(int32_t id, const yq_com::bin_value& value) override;

 private:
  void SwitchOthers();
  std::vector<int32_t> others_;
  bool enabled_when_;
};

class TUseMeteoModelPropeptyDialogElem : public TSwitchingCheckPropertyDialogElem {
 public:
  TUseMeteoModelPropeptyDialogElem(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags,
                                   IUnknown* environment, POExecutionContext* ctx);
};

class TUseEstimateZenithPathDelayPropeptyDialogElem : public TSwitchingCheckPropertyDialogElem {
 public:
  TUseEstimateZenithPathDelayPropeptyDialogElem(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags,
                                                IUnknown* environment, POExecutionContext* ctx);
};
