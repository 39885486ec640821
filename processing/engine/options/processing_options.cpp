#include "processing/engine/options/processing_options.h"

#include "framework/propobj/value_proxies.h"
#include "framework/strings/module_string.h"
#include "processing/engine/options/option_sheet.h"

using namespace kvprocessing;

namespace {

// Proxies pass no flags, but for the read-only troposphere note.
constexpr uint32_t kProxyFlags = 0;
constexpr uint32_t kReadOnlyNoteFlags = 128;

HRESULT InsideOpen(double v, double low, double high) {
  return v > low && v < high ? S_OK : KV_E_OPTION_OUT_OF_RANGE;
}

}  // namespace

HRESULT TProcessingOptions::TProcessingOptionsFactory::InitFactory() {
  HRESULT hr = Init(nullptr, 0, "GPSProcessOptions");
  if (FAILED(hr)) return hr;
  using P = TProcessingOptions;
  using U8 = TPropertyProxyImp<P, unsigned char>;
  using U32 = TPropertyProxyImp<P, unsigned long>;
  using F64 = TPropertyProxyImp<P, double>;
  InsertProperty(new TPropertyProxyImp<P, long>(kOptElevationMask, "ElevationMask", kProxyFlags,
                                                &P::GetElevationMask, &P::SetElevationMask, nullptr));
  InsertProperty(new U8(kOptSatSystem, "SatSystem", kProxyFlags, &P::GetSatSystem, &P::SetSatSystem, nullptr));
  InsertProperty(new U8(kOptEnableKinematic, "EnableKinematic", kProxyFlags, &P::GetEnableKinematic,
                        &P::SetEnableKinematic, nullptr));
  InsertProperty(new U8(kOptEnableGo, "EnableGo", kProxyFlags, &P::GetEnableGo, &P::SetEnableGo, nullptr));
  InsertProperty(new U32(kOptMinTime, "MinTime", kProxyFlags, &P::GetMinTime, &P::SetMinTime, nullptr));
  InsertProperty(
      new U8(kOptMinTimeType, "MinTimeType", kProxyFlags, &P::GetMinTimeType, &P::SetMinTimeType, nullptr));
  InsertProperty(new U32(kOptMaxBLLen, "MaxBLLen", kProxyFlags, &P::GetMaxBLLen, &P::SetMaxBLLen, nullptr));
  // 0 is "no longest vector": the proxy found again by its id learns how
  // the option is empty.
  if (auto* max_len = dynamic_cast<TPropertyProxyEmptyMembers<P>*>(FindProxy(kOptMaxBLLen, true))) {
    max_len->empty_is_valid = &P::MaxBLLenEmptyIsValid;
    max_len->is_empty = &P::HasMaxBLLen;
    max_len->make_empty = &P::MakeMaxBLLenEmpty;
  }
  InsertProperty(
      new U8(kOptStaticEngine, "StaticEngine", kProxyFlags, &P::GetStaticEngine, &P::SetStaticEngine, nullptr));
  InsertProperty(
      new U8(kOptStopGoEngine, "StopGoEngine", kProxyFlags, &P::GetStopGoEngine, &P::SetStopGoEngine, nullptr));
  InsertProperty(new U8(kOptKinematicEngine, "KinematicEngine", kProxyFlags, &P::GetKinematicEngine,
                        &P::SetKinematicEngine, nullptr));
  InsertProperty(new U8(kOptSaveResidiuls, "SaveResidiuls", kProxyFlags, &P::GetSaveResidiuls,
                        &P::SetSaveResidiuls, nullptr));
  InsertProperty(
      new U8(kOptDoCountDOPs, "DoCountDOPs", kProxyFlags, &P::GetDoCountDOPs, &P::SetDoCountDOPs, nullptr));
  InsertProperty(new U8(kOptUseAutoImport, "UseAutoImport", kProxyFlags, &P::GetUseAutoImport,
                        &P::SetUseAutoImport, nullptr));
  InsertProperty(new U8(kOptTropoModel, "TropoModel", kProxyFlags, &P::GetTropoModel, &P::SetTropoModel, nullptr));
  InsertProperty(new U8(kOptUseMeteoModel, "UseMeteoModel", kProxyFlags, &P::GetUseMeteoModel,
                        &P::SetUseMeteoModel, nullptr));
  InsertProperty(new F64(kOptTropoHeight, "TropoHeight", kProxyFlags, &P::GetTropoHeight, &P::SetTropoHeight,
                         &P::IsValidTropoHeight));
  InsertProperty(new F64(kOptTropoDryTemp, "TropoDryTemp", kProxyFlags, &P::GetTropoDryTemp, &P::SetTropoDryTemp,
                         &P::IsValidTropoDryTemp));
  InsertProperty(new F64(kOptTropoPressure, "TropoPressure", kProxyFlags, &P::GetTropoPressure,
                         &P::SetTropoPressure, &P::IsValidTropoPressure));
  InsertProperty(new F64(kOptTropoHumidity, "TropoHumidity", kProxyFlags, &P::GetTropoHumidity,
                         &P::SetTropoHumidity, &P::IsValidTropoHumidity));
  InsertProperty(new U8(kOptUseEstimateZenithPathDelay, "UseEstimateZenithPathDelay", kProxyFlags,
                        &P::GetUseEstimateZenithPathDelay, &P::SetUseEstimateZenithPathDelay, nullptr));
  InsertProperty(new F64(kOptEZPDMinLength, "EZPD_MinLength", kProxyFlags, &P::GetEZPDMinLength,
                         &P::SetEZPDMinLength, nullptr));
  InsertProperty(new F64(kOptEZPDDuration, "EZPD_Duration", kProxyFlags, &P::GetEZPDDuration, &P::SetEZPDDuration,
                         nullptr));
  InsertProperty(new F64(kOptEZPDDurationOfConstant, "EZPD_DurationOfConstant", kProxyFlags,
                         &P::GetEZPDDurationOfConstant, &P::SetEZPDDurationOfConstant, nullptr));
  InsertProperty(
      new TROPropertyProxyImp<P, YString>(kOptTropoWarning, "TropoWarning", kReadOnlyNoteFlags, &P::GetTropoWarning));

  SetCaption(LoadModuleString(kStrOptionsDescription));
  return RegisterOptionSheet(this);
}

HRESULT TProcessingOptions::TProcessingOptionsFactory::CreateObject(IPropertyObject** out, IUnknown*) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return E_FAIL;
}

IPropertyObjectFactory* TProcessingOptions::OptionsFactory() { return GetFactory<TProcessingOptions>(); }

IPropertyObjectFactory* TProcessingOptions::GetMapFactory() { return OptionsFactory(); }

YString TProcessingOptions::GetTropoWarning() const { return LoadModuleString(kStrTropoWarning); }

template <class T, class V>
void TProcessingOptions::Change(int32_t id, V& member, const V& value) {
  if (member == value) return;  // floats compare exactly
  const TBinValue<T> old_value(member);
  member = value;
  const TBinValue<T> new_value(member);
  OnSetValue(id, old_value, new_value, 0);
}

#define KV_OPTION_SETTER(Name, T, member, id) \
  HRESULT TProcessingOptions::Set##Name(const decltype(member)& v) { \
    Change<T>(id, member, v);                                        \
    return 0;                                                        \
  }
KV_OPTION_SETTER(ElevationMask, long, elevation_mask_, kOptElevationMask)
KV_OPTION_SETTER(SatSystem, unsigned char, sat_system_, kOptSatSystem)
KV_OPTION_SETTER(MinTime, unsigned long, min_time_, kOptMinTime)
KV_OPTION_SETTER(MinTimeType, unsigned char, min_time_type_, kOptMinTimeType)
KV_OPTION_SETTER(EnableKinematic, unsigned char, enable_kinematic_, kOptEnableKinematic)
KV_OPTION_SETTER(EnableGo, unsigned char, enable_go_, kOptEnableGo)
KV_OPTION_SETTER(MaxBLLen, unsigned long, max_bl_len_, kOptMaxBLLen)
KV_OPTION_SETTER(StaticEngine, unsigned char, static_engine_, kOptStaticEngine)
KV_OPTION_SETTER(StopGoEngine, unsigned char, stop_go_engine_, kOptStopGoEngine)
KV_OPTION_SETTER(KinematicEngine, unsigned char, kinematic_engine_, kOptKinematicEngine)
KV_OPTION_SETTER(SaveResidiuls, unsigned char, save_residiuls_, kOptSaveResidiuls)
KV_OPTION_SETTER(UseMeteoModel, unsigned char, use_meteo_model_, kOptUseMeteoModel)
KV_OPTION_SETTER(TropoModel, unsigned char, tropo_model_, kOptTropoModel)
KV_OPTION_SETTER(DoCountDOPs, unsigned char, do_count_dops_, kOptDoCountDOPs)
KV_OPTION_SETTER(UseAutoImport, unsigned char, use_auto_import_, kOptUseAutoImport)
KV_OPTION_SETTER(TropoHeight, double, tropo_height_, kOptTropoHeight)
KV_OPTION_SETTER(TropoDryTemp, double, tropo_dry_temp_, kOptTropoDryTemp)
KV_OPTION_SETTER(TropoPressure, double, tropo_pressure_, kOptTropoPressure)
KV_OPTION_SETTER(TropoHumidity, double, tropo_humidity_, kOptTropoHumidity)
KV_OPTION_SETTER(UseEstimateZenithPathDelay, unsigned char, use_estimate_zpd_, kOptUseEstimateZenithPathDelay)
KV_OPTION_SETTER(EZPDMinLength, double, ezpd_min_length_, kOptEZPDMinLength)
KV_OPTION_SETTER(EZPDDuration, double, ezpd_duration_, kOptEZPDDuration)
KV_OPTION_SETTER(EZPDDurationOfConstant, double, ezpd_duration_of_constant_, kOptEZPDDurationOfConstant)
#undef KV_OPTION_SETTER

HRESULT TProcessingOptions::IsValidTropoHeight(const double& v) const { return InsideOpen(v, -5000, 9000); }
HRESULT TProcessingOptions::IsValidTropoDryTemp(const double& v) const { return InsideOpen(v, -70, 70); }
HRESULT TProcessingOptions::IsValidTropoPressure(const double& v) const { return InsideOpen(v, 900, 1200); }
HRESULT TProcessingOptions::IsValidTropoHumidity(const double& v) const { return InsideOpen(v, 0, 100); }

bool TProcessingOptions::MakeMaxBLLenEmpty() {
  if (max_bl_len_ == 0) return true;
  const TBinValue<unsigned long> old_value(max_bl_len_);
  max_bl_len_ = 0;
  OnSetValue(kOptMaxBLLen, old_value, TStoredBinValue(), 0);
  return true;
}

HRESULT CreateProcessingOptions(IPropertyObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  TComObject<TProcessingOptions>* made = nullptr;
  HRESULT hr = TComObject<TProcessingOptions>::Create(&made);
  if (FAILED(hr)) return hr;
  *out = made;
  return S_OK;
}
