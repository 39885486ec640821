#include "processing/engine/options/option_sheet.h"

#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "processing/engine/options/option_ids.h"
#include "processing/engine/options/option_prop_classes.h"

using namespace kvprocessing;

namespace {

// Section numbers and flags are the dialog framework's to read.
constexpr uint32_t kSubSection = 256;

TSectionName Section(uint32_t group, uint32_t page, int32_t number, uint32_t flags) {
  return TSectionName(LoadModuleString(group), GetModuleInstance(), number, flags, LoadModuleString(page));
}

// Dialog-property flags: 0x80 shows the note read-only.
constexpr uint32_t kShown = 0x20000;
constexpr uint32_t kShownReadOnly = 0x20080;
constexpr uint32_t kOwnRow = 0;

}  // namespace

std::vector<TSectionName> kvprocessing::OptionSections() {
  return {
      Section(kStrGroupGeneral, kStrPageGeneral, 1100, 0),
      Section(kStrGroupStatic, kStrPageGeneral, 1100, kSubSection),
      Section(kStrGroupMinimumDuration, kStrPageGeneral, 1201, kSubSection),
      Section(kStrGroupStatic, kStrPageEngine, 1201, kSubSection),
      Section(kStrGroupStopGo, kStrPageEngine, 1201, kSubSection),
      Section(kStrGroupKinematic, kStrPageEngine, 1201, kSubSection),
      Section(kStrGroupTroposphere, kStrPageTroposphere, 1202, kSubSection),
      Section(kStrGroupZenithDelay, kStrPageTroposphere, 1202, kSubSection),
  };
}

HRESULT RegisterOptionSheet(TMapPropertyObjectFactory* factory) {
  if (factory == nullptr) return E_POINTER;
  const std::vector<TSectionName> s = OptionSections();
  auto entry = [&](int32_t id, uint32_t caption, uint32_t flags, IUnknown* cls, size_t section) {
    // An empty caption is an empty text, not string 0.
    YString text = caption != 0 ? LoadModuleString(caption) : YString();
    return factory->InsertProperty(
        new TIfacePropertyProxy(id, std::move(text), flags, cls, s[section - 1], kOptionsOrderBase + id));
  };
  const std::vector<HRESULT> results = {
      entry(kOptElevationMask, kStrElevationMask, kShown, NewOptionPropClass<TElevMaskPropClass>(), 1),
      entry(kOptSatSystem, kStrSystem, kShown, NewOptionPropClass<TSatSystemPropClass>(), 1),
      entry(kOptSaveResidiuls, kStrSaveResiduals, kShown, NewOptionPropClass<TSaveResidiulsPropClass>(), 2),
      entry(kOptMaxBLLen, kStrMaxVectorLength, kShown, NewOptionPropClass<TCMaxBLLenPropClass>(), 2),
      entry(kOptMinTimeType, 0, kShown, NewOptionPropClass<TMinTimeTypePropClass>(), 3),
      entry(kOptMinTime, kStrMinObservationTime, kShown, NewOptionPropClass<TMinTimePropClass>(), 3),
      entry(kOptEnableKinematic, kStrEnableKinematic, kShown, NewOptionPropClass<TEnableKinematicPropClass>(), 1),
      entry(kOptEnableGo, kStrEnableGo, kShown, NewOptionPropClass<TEnableKinematicPropClass>(), 1),
      entry(kOptDoCountDOPs, kStrComputeDOPs, kShown, NewOptionPropClass<TDoCountDOPsPropClass>(), 1),
      entry(kOptUseAutoImport, kStrUseAutoImport, kOwnRow, NewOptionPropClass<TAutoImportPropClass>(), 1),
      entry(kOptStaticEngine, kStrEngineMode, kShown, NewOptionPropClass<TStaticEnginePropClass>(), 4),
      entry(kOptStopGoEngine, kStrEngineMode, kShown, NewOptionPropClass<TStopGoEnginePropClass>(), 5),
      entry(kOptKinematicEngine, kStrEngineMode, kShown, NewOptionPropClass<TStopGoEnginePropClass>(), 6),
      entry(kOptTropoModel, kStrTropoModel, kShown, NewOptionPropClass<TTropoModelPropClass>(), 7),
      entry(kOptUseMeteoModel, kStrUseMeteoModel, kShown, NewOptionPropClass<TUseMeteoModelPropClass>(), 7),
      entry(kOptTropoHeight, kStrTropoHeight, kShown, NewOptionPropClass<TTropoHeightPropClass>(), 7),
      entry(kOptTropoDryTemp, kStrTropoDryTemp, kShown, NewOptionPropClass<TTropoDryTempPropClass>(), 7),
      entry(kOptTropoPressure, kStrTropoPressure, kShown, NewOptionPropClass<TTropoPressurePropClass>(), 7),
      entry(kOptTropoHumidity, kStrTropoHumidity, kShown, NewOptionPropClass<TTropoHumidityPropClass>(), 7),
      entry(kOptUseEstimateZenithPathDelay, kStrZenithDelayUse, kShown,
            NewOptionPropClass<TUseEstimateZenithPathDelayPropClass>(), 8),
      entry(kOptEZPDMinLength, kStrZenithMinLength, kShown, NewOptionPropClass<TEZPD_MinLengthPropClass>(), 8),
      entry(kOptEZPDDuration, kStrZenithMinDuration, kShown, NewOptionPropClass<TEZPD_DurationPropClass>(), 8),
      entry(kOptEZPDDurationOfConstant, kStrZenithConstant, kShown,
            NewOptionPropClass<TEZPD_DurationOfConstantPropClass>(), 8),
      entry(kOptTropoWarning, 0, kShownReadOnly, NewOptionPropClass<TTropoWarningPropClass>(), 7),
  };
  for (HRESULT hr : results)
    if (FAILED(hr)) return hr;
  return S_OK;
}
