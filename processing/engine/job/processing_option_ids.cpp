#include "processing/engine/job/processing_option_ids.h"

#include "processing/engine/options/option_ids.h"

namespace {

// Each value is read with the width the options class holds it in, so the
// raw read never writes past the variable.
template <class V>
void Read(IPropertyObject* options, int32_t id, V* value) {
  V read{};
  if (options != nullptr && options->get_Value_raw(id, &read, 0) == S_OK) *value = read;
}

}  // namespace

TJobOptions ReadJobOptions(IPropertyObject* options) {
  using namespace kvprocessing;
  TJobOptions o;
  Read(options, kOptElevationMask, &o.elevation_mask);
  Read(options, kOptSatSystem, &o.sat_system);
  Read(options, kOptStaticEngine, &o.static_engine);
  Read(options, kOptStopGoEngine, &o.stop_go_engine);
  Read(options, kOptKinematicEngine, &o.kinematic_engine);
  Read(options, kOptTropoModel, &o.tropo_model);
  Read(options, kOptUseMeteoModel, &o.use_meteo_model);
  Read(options, kOptTropoHeight, &o.tropo_height);
  Read(options, kOptTropoDryTemp, &o.tropo_dry_temp);
  Read(options, kOptTropoPressure, &o.tropo_pressure);
  Read(options, kOptTropoHumidity, &o.tropo_humidity);
  Read(options, kOptUseEstimateZenithPathDelay, &o.use_estimate_zenith_path_delay);
  Read(options, kOptEZPDMinLength, &o.ezpd_min_length);
  Read(options, kOptEZPDDuration, &o.ezpd_duration);
  Read(options, kOptEZPDDurationOfConstant, &o.ezpd_duration_of_constant);
  return o;
}
