#include "processing/engine/options/option_prop_classes.h"

#include <array>

#include "framework/propobj/property_class_creation.h"
#include "framework/strings/resstring.h"
#include "platform/dialogs/element_creators.h"
#include "processing/engine/options/advanced_elem_hook.h"
#include "processing/engine/options/auto_import_elem.h"
#include "processing/engine/options/option_ids.h"
#include "processing/engine/options/option_number_elems.h"
#include "processing/engine/options/option_switch_elems.h"

using namespace kvprocessing;

namespace {

// Each list's texts are one array of the module's strings, loaded when
// first shown, built on the first construction of its class and kept until
// the module unloads.
template <size_t N>
void InitList(TEnumPropertyClass* cls, const std::array<resstring, N>& items) {
  cls->Init(items.data(), static_cast<uint32_t>(N), resstring(YString()),
            new TEnumPropertyDialogElemCreator(cls, 2, nullptr), false);
}

TStdPropertyDialogElemCreator* AdvancedCreator() {
  return new TStdPropertyDialogElemCreator(&TAdvancedDialogElemHook::Instance(), true);
}

}  // namespace

TElevMaskPropClass::TElevMaskPropClass() {
  SetElemCreator(new TUsualPropertyDialogElemCreator<CElevMaskDialogElem>(true));
}
TMinTimePropClass::TMinTimePropClass() {
  SetElemCreator(new TBasePropertyDialogElemCreator<TMinTimePropDialogElem>(true));
}
TEnableKinematicPropClass::TEnableKinematicPropClass() {
  SetElemCreator(new TStdPropertyDialogElemCreator(nullptr, true));
}
TSaveResidiulsPropClass::TSaveResidiulsPropClass() {
  SetElemCreator(new TStdPropertyDialogElemCreator(nullptr, true));
}
TCMaxBLLenPropClass::TCMaxBLLenPropClass() {
  SetElemCreator(new TUsualPropertyDialogElemCreator<CMaxBLLenDialogElem>(true));
}
TUseMeteoModelPropClass::TUseMeteoModelPropClass() {
  SetElemCreator(new TBasePropertyDialogElemCreator<TUseMeteoModelPropeptyDialogElem>(false));
}
TUseEstimateZenithPathDelayPropClass::TUseEstimateZenithPathDelayPropClass() {
  SetElemCreator(new TBasePropertyDialogElemCreator<TUseEstimateZenithPathDelayPropeptyDialogElem>(false));
}
TAutoImportPropClass::TAutoImportPropClass() { SetElemCreator(new CAutoImportPropertyDialogElemCreator()); }
TAdvancedLayoutPropClass::TAdvancedLayoutPropClass() { SetElemCreator(AdvancedCreator()); }
TTropoHeightPropClass::TTropoHeightPropClass() { SetElemCreator(AdvancedCreator()); }
TDoCountDOPsPropClass::TDoCountDOPsPropClass() {
  SetElemCreator(new TEnumPropertyDialogElemCreator(this, 0, nullptr));
}

TSatSystemPropClass::TSatSystemPropClass() {
  static const std::array<resstring, 2> items{resstring(kStrOmnisat, nullptr), resstring(kStrGpsOnly, nullptr)};
  InitList(this, items);
}

TMinTimeTypePropClass::TMinTimeTypePropClass() {
  static const std::array<resstring, 2> items{resstring(kStrMinTimeAuto, nullptr),
                                              resstring(kStrMinTimeFixed, nullptr)};
  InitList(this, items);
}

TStaticEnginePropClass::TStaticEnginePropClass() {
  static const std::array<resstring, 14> items{
      resstring(kStrEngineAuto, nullptr),  resstring(kStrPPL1L2, nullptr),       resstring(kStrPPL1Only, nullptr),
      resstring(kStrPPL2Only, nullptr),    resstring(kStrPPL1c, nullptr),        resstring(kStrPPCodeDiff, nullptr),
      resstring(kStrPPL1PlusL2, nullptr),  resstring(kStrPPL1MinusL2, nullptr),  resstring(kStrPPL1L2c, nullptr),
      resstring(kStrPPVLBL, nullptr),      resstring(kStrPPWideLane, nullptr),   resstring(kStrRTKFixed, nullptr),
      resstring(kStrRTKCodeOnly, nullptr), resstring(kStrRTKL1Only, nullptr)};
  InitList(this, items);
}

TStopGoEnginePropClass::TStopGoEnginePropClass() {
  static const std::array<resstring, 11> items{
      resstring(kStrEngineAuto, nullptr), resstring(kStrPPL1L2, nullptr),      resstring(kStrPPL1Only, nullptr),
      resstring(kStrPPCodeDiff, nullptr), resstring(kStrPPL1MinusL2, nullptr), resstring(kStrPPL1L2c, nullptr),
      resstring(kStrPPVLBL, nullptr),     resstring(kStrPPWideLane, nullptr),  resstring(kStrRTKFixed, nullptr),
      resstring(kStrRTKCodeOnly, nullptr), resstring(kStrRTKL1Only, nullptr)};
  InitList(this, items);
}

TTropoModelPropClass::TTropoModelPropClass() {
  static const std::array<resstring, 3> items{resstring(kStrGoadGoodman, nullptr), resstring(kStrNiell, nullptr),
                                              resstring(kStrUNBabc, nullptr)};
  InitList(this, items);
}

template <class C>
IUnknown* NewOptionPropClass() {
  TComObject<C>* made = CreatePropClass<C>();
  return made != nullptr ? static_cast<IPropertyClass*>(made) : nullptr;
}

template IUnknown* NewOptionPropClass<TElevMaskPropClass>();
template IUnknown* NewOptionPropClass<TSatSystemPropClass>();
template IUnknown* NewOptionPropClass<TMinTimeTypePropClass>();
template IUnknown* NewOptionPropClass<TMinTimePropClass>();
template IUnknown* NewOptionPropClass<TEnableKinematicPropClass>();
template IUnknown* NewOptionPropClass<TSaveResidiulsPropClass>();
template IUnknown* NewOptionPropClass<TCMaxBLLenPropClass>();
template IUnknown* NewOptionPropClass<TStaticEnginePropClass>();
template IUnknown* NewOptionPropClass<TStopGoEnginePropClass>();
template IUnknown* NewOptionPropClass<TTropoModelPropClass>();
template IUnknown* NewOptionPropClass<TUseMeteoModelPropClass>();
template IUnknown* NewOptionPropClass<TTropoHeightPropClass>();
template IUnknown* NewOptionPropClass<TTropoDryTempPropClass>();
template IUnknown* NewOptionPropClass<TTropoPressurePropClass>();
template IUnknown* NewOptionPropClass<TTropoHumidityPropClass>();
template IUnknown* NewOptionPropClass<TTropoWarningPropClass>();
template IUnknown* NewOptionPropClass<TUseEstimateZenithPathDelayPropClass>();
template IUnknown* NewOptionPropClass<TEZPD_MinLengthPropClass>();
template IUnknown* NewOptionPropClass<TEZPD_DurationPropClass>();
template IUnknown* NewOptionPropClass<TEZPD_DurationOfConstantPropClass>();
template IUnknown* NewOptionPropClass<TDoCountDOPsPropClass>();
template IUnknown* NewOptionPropClass<TAutoImportPropClass>();
