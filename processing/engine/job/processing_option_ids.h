// The settings of a processing run that job preparation and the task writer
// read from the run's options object ("GPSProcessOptions"), by property id
// (processing/engine/options/option_ids.h), with the value a new options
// object starts with.
#pragma once

#include <cstdint>

#include "platform/framework/property_object.h"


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
