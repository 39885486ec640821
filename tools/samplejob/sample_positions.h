// Positions for the sample's made-up points, so that a copy of the sample
// can be drawn on a map: the total-station set-up STN1 and its shots T1-T3
// follow from station 3040 by the job's own angles and distances, and the
// bench marks and turning point of the level run by its readings.
#pragma once

#include <string>
#include <vector>

#include "platform/framework/property_object.h"

struct SamplePosition {
  std::string name;
  double latitude, longitude, height;  // WGS84, degrees and metres
};

// From 3040's position (latitude, longitude, height):
// - the instrument's zero points north (the backsight's horizontal angle is
//   0, so the backsight's azimuth is its angle): STN1 lies the backsight's
//   horizontal distance SD sin Z due south of 3040, and each shot's target
//   lies SD sin Z from STN1 at the azimuth of its horizontal angle
//   (GeographicLib's direct geodesic problem on WGS84);
// - heights: STN1 = 3040 + target height - SD cos Z - instrument height,
//   a target = STN1 + instrument height + SD cos Z - target height;
// - the level run starts at BM1, 60 m due east of 3040, at the elevation
//   its backsight carries (102); each later point is its backsight's height
//   plus the backsight reading less its own foresight reading, and lies due
//   east of the previous point by the two sight distances (11) between them.
// The values are read from the observations given (total-station set-up
// with its observations, level run with its readings, in reading order).
// Empty, with the reason in `error`, when a value is missing.
std::vector<SamplePosition> SamplePositionsFrom(double latitude, double longitude, double height,
                                                IPropertyObject* ts_occupation,
                                                const std::vector<IPropertyObject*>& ts_observations,
                                                const std::vector<IPropertyObject*>& level_readings,
                                                std::string& error);
