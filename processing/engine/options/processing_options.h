// The processing options ("GPSProcessOptions"): every setting of a GNSS
// post-processing run. The processing engine is such an object (its
// properties are the options the user edits), and each run holds a copy
// taken when it is made, so that later edits never reach a run under way.
//
// A run reads its options through the getters below, or by property id
// (option_ids.h) through the framework. Setters store what they are given
// (no clamping: the meteo bounds are the validity tests' business) and
// send one change notice only when the value changes; the notice's action
// is the property id.
#pragma once

#include <cstdint>

#include "framework/module/object_map.h"
#include "framework/propobj/factory_templates.h"
#include "framework/values/typed_value.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/yqcom.h"
#include "processing/engine/options/option_ids.h"

// The options class has no object-map row of its own; its id names the
// class to the framework.
inline constexpr CLSID CLSID_ProcessingOptions = MakeGuid("8e4b2c10-7d35-4a61-9f2e-5c0a1b7d3e01");

// A meteo value outside its open interval.
inline constexpr HRESULT KV_E_OPTION_OUT_OF_RANGE = MakeHResult(0x80040012u);

class TProcessingOptions : public TComObjectRoot, public TMapPropertyObject {
 public:
  // Built once per module, on the first request: the proxies, then the
  // dialog properties. It makes no objects of its own.
  class TProcessingOptionsFactory : public TMapPropertyObjectFactory_Obj_A<TProcessingOptions> {
   public:
    HRESULT InitFactory();
    // Options exist only as the engine and a run's copy: E_FAIL (E_POINTER
    // without a result pointer).
    HRESULT CreateObject(IPropertyObject** out, IUnknown* owner) override;
  };
  using FactoryClass = TProcessingOptionsFactory;
  static constexpr bool kOptionsClassWithoutRow = true;
  static const CLSID& GetObjectCLSID() { return CLSID_ProcessingOptions; }
  KV_BEGIN_CATEGORY_MAP(TProcessingOptions)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
  KV_END_CATEGORY_MAP()

  TProcessingOptions() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject>(this, iid, ppv);
  }
  HRESULT FinalConstruct() { return TMapPropertyObjectImp::FinalConstruct(); }
  void FinalRelease() { TMapPropertyObjectImp::FinalRelease(); }
  // The options factory, also for a class deriving from the options: the
  // engine shows its options through it, so no wrapper may answer the
  // engine's own factory instead (hence final).
  IPropertyObjectFactory* GetMapFactory() final;
  static IPropertyObjectFactory* OptionsFactory();

  // Getters: the stored values, unchanged.
  int32_t GetElevationMask() const { return elevation_mask_; }
  uint8_t GetSatSystem() const { return sat_system_; }
  uint32_t GetMinTime() const { return min_time_; }
  uint8_t GetMinTimeType() const { return min_time_type_; }
  uint8_t GetEnableKinematic() const { return enable_kinematic_; }
  uint8_t GetEnableGo() const { return enable_go_; }
  // 0: no longest vector is set (the option is empty).
  uint32_t GetMaxBLLen() const { return max_bl_len_; }
  uint8_t GetStaticEngine() const { return static_engine_; }
  uint8_t GetStopGoEngine() const { return stop_go_engine_; }
  uint8_t GetKinematicEngine() const { return kinematic_engine_; }
  uint8_t GetSaveResidiuls() const { return save_residiuls_; }
  uint8_t GetUseMeteoModel() const { return use_meteo_model_; }
  uint8_t GetTropoModel() const { return tropo_model_; }
  uint8_t GetDoCountDOPs() const { return do_count_dops_; }
  uint8_t GetUseAutoImport() const { return use_auto_import_; }
  double GetTropoHeight() const { return tropo_height_; }
  double GetTropoDryTemp() const { return tropo_dry_temp_; }
  double GetTropoPressure() const { return tropo_pressure_; }
  double GetTropoHumidity() const { return tropo_humidity_; }
  uint8_t GetUseEstimateZenithPathDelay() const { return use_estimate_zpd_; }
  double GetEZPDMinLength() const { return ezpd_min_length_; }
  double GetEZPDDuration() const { return ezpd_duration_; }
  double GetEZPDDurationOfConstant() const { return ezpd_duration_of_constant_; }
  // The fixed note of the troposphere page (read-only property 36).
  YString GetTropoWarning() const;

  // Setters: always 0.
  HRESULT SetElevationMask(const int32_t& v);
  HRESULT SetSatSystem(const uint8_t& v);
  HRESULT SetMinTime(const uint32_t& v);
  HRESULT SetMinTimeType(const uint8_t& v);
  HRESULT SetEnableKinematic(const uint8_t& v);
  HRESULT SetEnableGo(const uint8_t& v);
  HRESULT SetMaxBLLen(const uint32_t& v);
  HRESULT SetStaticEngine(const uint8_t& v);
  HRESULT SetStopGoEngine(const uint8_t& v);
  HRESULT SetKinematicEngine(const uint8_t& v);
  HRESULT SetSaveResidiuls(const uint8_t& v);
  HRESULT SetUseMeteoModel(const uint8_t& v);
  HRESULT SetTropoModel(const uint8_t& v);
  HRESULT SetDoCountDOPs(const uint8_t& v);
  HRESULT SetUseAutoImport(const uint8_t& v);
  HRESULT SetTropoHeight(const double& v);
  HRESULT SetTropoDryTemp(const double& v);
  HRESULT SetTropoPressure(const double& v);
  HRESULT SetTropoHumidity(const double& v);
  HRESULT SetUseEstimateZenithPathDelay(const uint8_t& v);
  HRESULT SetEZPDMinLength(const double& v);
  HRESULT SetEZPDDuration(const double& v);
  HRESULT SetEZPDDurationOfConstant(const double& v);

  // Validity of the meteo values: inside their open intervals (a value on
  // a bound is refused).
  HRESULT IsValidTropoHeight(const double& v) const;
  HRESULT IsValidTropoDryTemp(const double& v) const;
  HRESULT IsValidTropoPressure(const double& v) const;
  HRESULT IsValidTropoHumidity(const double& v) const;

  // The empty-value members of MaxBLLen. HasMaxBLLen answers the proxy's
  // is-empty test, which is true while a limit is set.
  bool MaxBLLenEmptyIsValid() { return true; }
  bool HasMaxBLLen() { return max_bl_len_ != 0; }
  bool MakeMaxBLLenEmpty();

 private:
  template <class T, class V>
  void Change(int32_t id, V& member, const V& value);

  int32_t elevation_mask_ = 15;
  uint8_t sat_system_ = 0;
  uint32_t min_time_ = 60;
  uint8_t min_time_type_ = 1;
  uint8_t enable_kinematic_ = 1;
  uint8_t enable_go_ = 0;
  uint32_t max_bl_len_ = 0;
  uint8_t static_engine_ = 0;
  uint8_t stop_go_engine_ = 0;
  uint8_t kinematic_engine_ = 0;
  uint8_t save_residiuls_ = 0;
  uint8_t use_meteo_model_ = 0;
  uint8_t tropo_model_ = 0;
  uint8_t do_count_dops_ = 1;
  uint8_t use_auto_import_ = 0;
  double tropo_height_ = 0.0;
  double tropo_dry_temp_ = 20.0;
  double tropo_pressure_ = 1013.2;
  double tropo_humidity_ = 50.0;
  uint8_t use_estimate_zpd_ = 0;
  double ezpd_min_length_ = 50.0;
  double ezpd_duration_ = 2.0;
  double ezpd_duration_of_constant_ = 0.5;
};

// A new options object with the defaults, held by *out: the copy a run
// keeps (the options factory makes none).
HRESULT CreateProcessingOptions(IPropertyObject** out);
