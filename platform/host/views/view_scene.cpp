/*
 * Turns the members of a job into plain drawing data and works out the scale that fits a plan into
 * a picture. Points are first read into raw entries that hold both kinds of position, because the
 * choice between grid and degrees falls after the last of them is seen. Lines refer to points by
 * index and are matched through COM identity, so the points must be placed before the lines are
 * read. Objects that lack what the drawing needs are left out without an error.
 */
#include "platform/host/views/view_scene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>

#include "platform/geo/geo_coord_point.h"
#include "platform/geo/standard_systems.h"
#include "platform/host/objects/host_classes.h"
#include "platform/objcore/gps_time.h"

namespace kv::views {
namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropMembers = 50;
constexpr int32_t kPropJobSystem = 28;
constexpr int32_t kPropGpsStart = 3, kPropGpsEnd = 4;
constexpr int32_t kPropShotTarget = 2, kPropShotStation = 23, kPropStationPoint = 2;
constexpr int32_t kPropOccupationPoint = 2, kPropOccupationStart = 6, kPropOccupationEnd = 7;
constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

// COM answers IID_IUnknown with the same pointer whichever interface is asked, so two references
// to one object compare equal here even when their interface pointers differ.
IUnknown* Identity(IUnknown* object) {
  if (object == nullptr) return nullptr;
  ComPtr<IUnknown> identity;
  object->QueryInterface(IID_IUnknown, identity.AsVoidOut());
  return identity.Get();  // the object keeps it alive
}

// A null job or a failed query gives an empty list, and a member that can't be fetched is skipped,
// so the result may be shorter than the set's count.
std::vector<ComPtr<IPropertyObject>> MembersOf(IPropertyObject* job, REFCLSID clsid) {
  std::vector<ComPtr<IPropertyObject>> members;
  ComPtr<IPropertyObjectSet> set;
  if (job == nullptr || FAILED(job->get_Members(kPropMembers, &clsid, &set)) || !set) return members;
  const uint32_t count = set->count();
  members.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    ComPtr<IPropertyObject> member;
    if (SUCCEEDED(set->get_at(i, &member)) && member) members.push_back(member);
  }
  return members;
}

std::string NameOf(IPropertyObject* object) {
  YString name;
  if (object != nullptr && object->get_Value_raw(kPropName, &name, 0) != S_OK) name.clear();
  return name;
}

ComPtr<IPropertyObject> Linked(IPropertyObject* object, int32_t id) {
  ComPtr<IPropertyObject> target;
  // The result code is dropped and callers look at the pointer instead. Since Linked and Identity
  // both accept null, links can be chained without checks in between.
  if (object != nullptr) object->get_Object(id, &target, 0);
  return target;
}

// Latitude and longitude in degrees, or none.
std::optional<std::pair<double, double>> Geodetic(const GeoCoordPoint& position) {
  // Detach keeps the one reference for good, so no destructor releases the system while the
  // process exits.
  static IGeoCoordSystem* wgs84 = CreateWgs84Datum().Detach();  // stateless, shared for the process
  GeoCoordPoint geodetic;
  // A conversion can succeed and still leave a coordinate absent, so both are checked before they
  // are read.
  if (!position.Convert(geodetic, wgs84, geo::kFormGeodetic, nullptr, nullptr) || !geodetic.GetCoordPresent(0) ||
      !geodetic.GetCoordPresent(1))
    return std::nullopt;
  return std::pair{geodetic.GetCoord(0) * kDegreesPerRadian, geodetic.GetCoord(1) * kDegreesPerRadian};
}

// Easting and northing in metres, or none.
std::optional<std::pair<double, double>> Grid(const GeoCoordPoint& position, IGeoCoordSystem* grid) {
  GeoCoordPoint planar;
  if (grid == nullptr || !position.Convert(planar, grid, geo::kFormGrid, nullptr, nullptr) ||
      !planar.GetCoordPresent(0) || !planar.GetCoordPresent(1))
    return std::nullopt;
  // The grid form holds northing at 0 and easting at 1; the pair is swapped to put easting first.
  return std::pair{planar.GetCoord(1), planar.GetCoord(0)};
}

// The identity is not reference-counted. It serves as a map key and is never called through.
struct RawPoint {
  IUnknown* identity;
  std::string name;
  std::optional<std::pair<double, double>> geodetic;  // latitude, longitude
  std::optional<std::pair<double, double>> grid;      // easting, northing
};

}  // namespace

PlanScene ReadPlan(IPropertyObject* job, bool use_grid) {
  ComPtr<IGeoCoordSystem> grid;
  if (use_grid) {
    // If the linked object is missing or is no coordinate system, grid stays null, Grid then
    // answers none for each point, and the plan falls back to degrees.
    ComPtr<IPropertyObject> system = Linked(job, kPropJobSystem);
    if (system) system->QueryInterface(IID_OF(IGeoCoordSystem), grid.AsVoidOut());
  }
  std::vector<RawPoint> raw;
  bool any_grid = false;
  for (const ComPtr<IPropertyObject>& point : MembersOf(job, CLSID_HostPoint)) {
    ComPtr<IGeoCoordPoint> source;
    point->QueryInterface(IID_OF(IGeoCoordPoint), source.AsVoidOut());
    if (!source) continue;
    const GeoCoordPoint position(source.Get(), 0);
    RawPoint entry{Identity(point.Get()), NameOf(point.Get()), Geodetic(position), Grid(position, grid.Get())};
    // One point with a grid position switches the whole plan to metres, so units never mix. If one
    // of ten points has a grid position, the plan shows that one and drops the other nine.
    any_grid = any_grid || entry.grid.has_value();
    raw.push_back(std::move(entry));
  }

  PlanScene scene;
  scene.grid = any_grid;
  double latitude_sum = 0;
  size_t latitudes = 0;
  if (!any_grid)
    for (const RawPoint& p : raw)
      if (p.geodetic) {
        latitude_sum += p.geodetic->first;
        ++latitudes;
      }
  // At a mean latitude of 60 degrees the cosine is 0.5, so a degree of longitude is drawn half as
  // wide as a degree of latitude. The test on the count avoids dividing by zero.
  const double east_scale = latitudes > 0 ? std::cos(latitude_sum / latitudes / kDegreesPerRadian) : 1.0;
  std::map<IUnknown*, size_t> index_of;
  for (const RawPoint& p : raw) {
    // The dereferences below rely on this test having dropped the points without the chosen kind
    // of position.
    if (any_grid ? !p.grid : !p.geodetic) continue;
    PlanPoint plan{p.name};
    if (any_grid) {
      plan.east = p.grid->first;
      plan.north = p.grid->second;
    } else {
      plan.east = p.geodetic->second * east_scale;
      plan.north = p.geodetic->first;
    }
    // The index is taken before push_back, so it is the place the point is about to get. It counts
    // placed points, not raw ones: if the second of three is skipped, the third gets index 1.
    index_of.emplace(p.identity, scene.points.size());
    scene.points.push_back(std::move(plan));
  }

  // Gives no line when either end is null or was not placed, so both indices in a PlanLine are
  // valid for scene.points.
  auto line = [&](IPropertyObject* from, IPropertyObject* to) -> std::optional<PlanLine> {
    auto a = index_of.find(Identity(from));
    auto b = index_of.find(Identity(to));
    if (a == index_of.end() || b == index_of.end()) return std::nullopt;
    return PlanLine{a->second, b->second};
  };
  for (const ComPtr<IPropertyObject>& vector : MembersOf(job, CLSID_HostGpsObservation))
    if (auto l = line(Linked(vector.Get(), kPropGpsStart).Get(), Linked(vector.Get(), kPropGpsEnd).Get()))
      scene.gps_lines.push_back(*l);
  for (const ComPtr<IPropertyObject>& shot : MembersOf(job, CLSID_HostTsObservation)) {
    // A shot names its station, not the station's point, so the start takes two links while the
    // target takes one.
    ComPtr<IPropertyObject> station = Linked(shot.Get(), kPropShotStation);
    if (auto l = line(Linked(station.Get(), kPropStationPoint).Get(), Linked(shot.Get(), kPropShotTarget).Get()))
      scene.shot_lines.push_back(*l);
  }
  return scene;
}

OccupationScene ReadOccupations(IPropertyObject* job) {
  OccupationScene scene;
  for (const ComPtr<IPropertyObject>& occupation : MembersOf(job, CLSID_HostGpsOccupation)) {
    TGPSTimeNS start, end;
    if (occupation->get_Value_raw(kPropOccupationStart, &start, 0) != S_OK ||
        occupation->get_Value_raw(kPropOccupationEnd, &end, 0) != S_OK)
      continue;
    // 100 s and 250000000 ns become 100.25. Near 1.4 billion seconds a double resolves about 0.24
    // microseconds, so the last nanosecond digits are lost.
    OccupationBar bar{NameOf(Linked(occupation.Get(), kPropOccupationPoint).Get()),
                      start.Seconds() + start.Nanoseconds() * 1e-9, end.Seconds() + end.Nanoseconds() * 1e-9};
    // Rows go by exact name, so two points with the same name share a row. This must come before
    // the bar is moved from below.
    if (std::find(scene.rows.begin(), scene.rows.end(), bar.point) == scene.rows.end())
      scene.rows.push_back(bar.point);
    scene.bars.push_back(std::move(bar));
  }
  return scene;
}

PlanFit FitPlan(const std::vector<PlanPoint>& points, int32_t width, int32_t height) {
  PlanFit fit;
  // A picture narrower than the two margins gives 0 instead of a negative width: 30 pixels less 40
  // would be -10, which would mirror the plan.
  const double inner_width = std::max(0.0, width - 2 * kPlanMargin);
  const double inner_height = std::max(0.0, height - 2 * kPlanMargin);
  if (points.empty()) return fit;
  double min_east = std::numeric_limits<double>::infinity(), max_east = -min_east;
  double min_north = min_east, max_north = -min_east;
  for (const PlanPoint& p : points) {
    min_east = std::min(min_east, p.east);
    max_east = std::max(max_east, p.east);
    min_north = std::min(min_north, p.north);
    max_north = std::max(max_north, p.north);
  }
  const double extent_east = max_east - min_east;
  const double extent_north = max_north - min_north;
  // The scale stays 0 when the points share one spot, which avoids dividing by a zero extent; X
  // and Y then return the bare offsets. With one extent zero, the other alone decides.
  double scale = 0;
  if (extent_east > 0 && extent_north > 0)
    scale = std::min(inner_width / extent_east, inner_height / extent_north);
  else if (extent_east > 0)
    scale = inner_width / extent_east;
  else if (extent_north > 0)
    scale = inner_height / extent_north;
  fit.scale = scale;
  fit.min_east = min_east;
  fit.max_north = max_north;
  // For a 640 × 480 picture the inner area is 600 × 440. Extents of 300 east and 100 north give a
  // scale of min(2, 4.4) = 2, so offset_x is 20 and offset_y is 20 + (440 - 200) / 2 = 140.
  fit.offset_x = kPlanMargin + (inner_width - extent_east * scale) / 2;
  fit.offset_y = kPlanMargin + (inner_height - extent_north * scale) / 2;
  return fit;
}

}  // namespace kv::views
