// What the host's views draw of a job, read from its members: points with
// their plan positions, lines for GPS observations and total-station
// shots, and bars for GPS occupations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/framework/property_object.h"

namespace kv::views {

// A plan position: east and north in the plan's own units (see PlanScene).
struct PlanPoint {
  std::string name;
  double east = 0;
  double north = 0;
};

struct PlanLine {
  size_t from = 0;  // indices into PlanScene::points
  size_t to = 0;
};

// A plan of the job: every point that has a position, GPS observations
// between their start and end points, and total-station shots from the
// station to the target.
//
// Geodetic plans (the map view, and the CAD view of a job without a grid)
// are equirectangular: east = longitude × cos(mean latitude of the points),
// north = latitude, both in degrees. Grid plans (the CAD view of a job
// whose coordinate system is a grid): east = easting, north = northing, in
// metres.
struct PlanScene {
  bool grid = false;
  std::vector<PlanPoint> points;
  std::vector<PlanLine> gps_lines;
  std::vector<PlanLine> shot_lines;
};

// `use_grid`: take the job's grid (property 28) when it has one.
PlanScene ReadPlan(IPropertyObject* job, bool use_grid);

// One GPS occupation: its point's name and its span in GPS seconds.
struct OccupationBar {
  std::string point;
  double start = 0;
  double end = 0;
};

// The job's GPS occupations with a start and an end; the rows are the
// distinct point names in order of first appearance (an occupation without
// a point has the row "").
struct OccupationScene {
  std::vector<std::string> rows;
  std::vector<OccupationBar> bars;
};

OccupationScene ReadOccupations(IPropertyObject* job);

// How a plan is fitted to a picture of width × height pixels: a uniform
// scale that fits the points' extent into the picture less a margin of 20
// pixels on each side, centred, north up. x = offset_x + (east − min_east)
// × scale, y = offset_y + (max_north − north) × scale. A single point (or
// points all on one spot) sits in the middle.
struct PlanFit {
  double scale = 0;
  double offset_x = 0;
  double offset_y = 0;
  double min_east = 0;
  double max_north = 0;
  double X(double east) const { return offset_x + (east - min_east) * scale; }
  double Y(double north) const { return offset_y + (max_north - north) * scale; }
};
inline constexpr double kPlanMargin = 20;
PlanFit FitPlan(const std::vector<PlanPoint>& points, int32_t width, int32_t height);

}  // namespace kv::views
