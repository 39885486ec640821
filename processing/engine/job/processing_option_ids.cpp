#include "processing/engine/job/processing_option_ids.h"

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
  namespace ids = processing_options;
  TJobOptions o;
  Read(options, ids::kElevationMask, &o.elevation_mask);
  Read(options, ids::kSatSystem, &o.sat_system);
  Read(options, ids::kStaticEngine, &o.static_engine);
  Read(options, ids::kStopGoEngine, &o.stop_go_engine);
  Read(options, ids::kKinematicEngine, &o.kinematic_engine);
  Read(options, ids::kTropoModel, &o.tropo_model);
  Read(options, ids::kUseMeteoModel, &o.use_meteo_model);
  Read(options, ids::kTropoHeight, &o.tropo_height);
  Read(options, ids::kTropoDryTemp, &o.tropo_dry_temp);
  Read(options, ids::kTropoPressure, &o.tropo_pressure);
  Read(options, ids::kTropoHumidity, &o.tropo_humidity);
  Read(options, ids::kUseEstimateZenithPathDelay, &o.use_estimate_zenith_path_delay);
  Read(options, ids::kEZPD_MinLength, &o.ezpd_min_length);
  Read(options, ids::kEZPD_Duration, &o.ezpd_duration);
  Read(options, ids::kEZPD_DurationOfConstant, &o.ezpd_duration_of_constant);
  return o;
}
