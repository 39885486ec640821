// Points that GPS occupations stand on but that have no position: a RINEX
// file whose header gives none (APPROX POSITION XYZ zero, as convbin
// writes it) and whose epochs no single-point solution came of (no
// navigation file, or no processing module to compute it). Nothing later
// can place them (the processed vector then has no frame, the map no
// point), so an import that leaves one so says it.
#pragma once

#include <ostream>
#include <set>

#include "platform/framework/property_object.h"

namespace kvhost {

// The GPS occupations the job holds now.
std::set<IPropertyObject*> GpsOccupationsOf(IPropertyObject* job);

// For each GPS occupation of the job that is not in `before` and stands on
// a point without a position, a warning of the run (exit code 3) naming
// its file and the point, once a point: "kvhost: warning: 30400920.obs:
// the point 3040 has no position: ...".
void WarnOfPointsWithoutPosition(IPropertyObject* job, const std::set<IPropertyObject*>& before, std::ostream& err);

}  // namespace kvhost
