// The settings of a processing run that job preparation and the task writer
// read from the run's options object ("GPSProcessOptions"), by property id,
// with the value a new options object starts with. The options class keeps
// the same ids; these names stand here until it is linked in.
#pragma once

#include <cstdint>

#include "platform/framework/property_object.h"

namespace processing_options {

inline constexpr int32_t kElevationMask = 8;    // signed 32-bit, degrees
inline constexpr int32_t kSatSystem = 9;        // u8: 0 GPS and GLONASS, 1 GPS only
inline constexpr int32_t kStaticEngine = 13;    // u8: the engine mode itself
inline constexpr int32_t kStopGoEngine = 18;    // u8: a list position
inline constexpr int32_t kKinematicEngine = 19; // u8: a list position
inline constexpr int32_t kTropoModel = 30;      // u8: 0, 1, 2
inline constexpr int32_t kUseMeteoModel = 31;   // u8 flag
inline constexpr int32_t kTropoHeight = 32;     // f64, metres
inline constexpr int32_t kTropoDryTemp = 33;    // f64, degrees Celsius
inline constexpr int32_t kTropoPressure = 34;   // f64, millibar
inline constexpr int32_t kTropoHumidity = 35;   // f64, per cent
inline constexpr int32_t kUseEstimateZenithPathDelay = 37;  // u8 flag
inline constexpr int32_t kEZPD_MinLength = 38;              // f64, kilometres
inline constexpr int32_t kEZPD_Duration = 39;               // f64, hours
inline constexpr int32_t kEZPD_DurationOfConstant = 40;     // f64, hours

}  // namespace processing_options

// The values job preparation and the task writer use, as a new options
// object holds them unless set otherwise.
struct TJobOptions {
  int32_t elevation_mask = 15;
  uint8_t sat_system = 0;
  uint8_t static_engine = 0;
  uint8_t stop_go_engine = 0;
  uint8_t kinematic_engine = 0;
  uint8_t tropo_model = 0;
  uint8_t use_meteo_model = 0;
  double tropo_height = 0.0;
  double tropo_dry_temp = 20.0;
  double tropo_pressure = 1013.2;
  double tropo_humidity = 50.0;
  uint8_t use_estimate_zenith_path_delay = 0;
  double ezpd_min_length = 50.0;
  double ezpd_duration = 2.0;
  double ezpd_duration_of_constant = 0.5;
};

// Reads every value above from the options object; a value the object does
// not give keeps its default (all of them without an object).
TJobOptions ReadJobOptions(IPropertyObject* options);
