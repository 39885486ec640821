/*
 * Turns the job's raw field values into coordinates in one pass, with nothing kept between calls.
 * Three helpers read a number, a whole number or a linked object's name, and answer with an empty
 * result when the value can't be had. The total-station part must place the station first, because
 * every shot is computed from its finished position and height. The level part then walks its
 * readings in order, carrying a height and a place from point to point. Any gap ends the whole
 * computation with a reason and no points.
 */
#include "tools/samplejob/sample_positions.h"

#include <GeographicLib/Geodesic.hpp>

#include <cmath>
#include <cstring>
#include <optional>

#include "platform/framework/stored_value.h"
#include "platform/host/objects/host_values.h"

namespace {

constexpr double kDegreesPerRadian = 180 / 3.14159265358979323846;
constexpr double kLevelStartEast = 60.0;  // metres from 3040 to BM1

// Accepts a value only when it is exactly as large as a double, so the raw copy can't run past a
// shorter one. A null object gives nothing too, which lets callers pass links unchecked.
std::optional<double> Number(IPropertyObject* object, int32_t id) {
  TStoredBinValue value;
  if (object == nullptr || object->get_Value(id, &value, 0) != S_OK || value.GetDescr().size != sizeof(double))
    return std::nullopt;
  double v = 0;
  std::memcpy(&v, value.GetData(), sizeof v);
  return v;
}

// Takes integers of differing widths: up to eight bytes are copied into a zeroed 64-bit value, and
// its low 32 bits are returned.
std::optional<uint32_t> Unsigned(IPropertyObject* object, int32_t id) {
  TStoredBinValue value;
  if (object == nullptr || object->get_Value(id, &value, 0) != S_OK || value.GetDescr().size == 0) return std::nullopt;
  uint64_t raw = 0;
  std::memcpy(&raw, value.GetData(), std::min<size_t>(value.GetDescr().size, sizeof raw));
  return static_cast<uint32_t>(raw);
}

// Follows `link` to another object and reads that object's property 1. A missing link and an
// unreadable name both give "", which callers treat as a missing point.
std::string NameOf(IPropertyObject* object, int32_t link) {
  ComPtr<IPropertyObject> point;
  TStoredBinValue value;
  if (object == nullptr || FAILED(object->get_Object(link, &point, 0)) || !point ||
      point->get_Value(1, &value, 0) != S_OK)
    return "";
  return TextOf(value);
}

}  // namespace

std::vector<SamplePosition> SamplePositionsFrom(double latitude, double longitude, double height,
                                                IPropertyObject* ts_occupation,
                                                const std::vector<IPropertyObject*>& ts_observations,
                                                const std::vector<IPropertyObject*>& level_readings,
                                                std::string& error) {
  const GeographicLib::Geodesic& wgs84 = GeographicLib::Geodesic::WGS84();
  std::vector<SamplePosition> out;
  // Returns a fresh empty vector rather than `out`, so points already computed are dropped when a
  // later value is missing.
  const auto fail = [&](const std::string& why) {
    error = why;
    return std::vector<SamplePosition>();
  };
  constexpr int32_t kInstrumentHeight = 3, kTarget = 2, kStation = 2, kKind = 73, kTargetHeight = 5,
                    kHorizontalAngle = 7, kZenithAngle = 10, kSlopeDistance = 11;
  const auto instrument_height = Number(ts_occupation, kInstrumentHeight);
  const std::string station = NameOf(ts_occupation, kStation);
  if (!instrument_height || station.empty()) return fail("the set-up has no station or instrument height");
  IPropertyObject* backsight = nullptr;
  // An observation without a kind counts as 0, an ordinary shot. If several have kind 1, the last
  // one is used.
  for (IPropertyObject* o : ts_observations)
    if (Unsigned(o, kKind).value_or(0) == 1) backsight = o;
  if (backsight == nullptr) return fail("the set-up has no backsight");
  struct Shot {
    double angle, horizontal, vertical, target_height;
  };
  // Splits the slope distance by the zenith angle, in radians from straight up, so the vertical
  // part is negative below the horizon: 142.318 m at 1.5712327 gives about -0.0621 m.
  const auto shot_of = [&](IPropertyObject* o) -> std::optional<Shot> {
    const auto ha = Number(o, kHorizontalAngle), za = Number(o, kZenithAngle), sd = Number(o, kSlopeDistance),
               th = Number(o, kTargetHeight);
    if (!ha || !za || !sd || !th) return std::nullopt;
    return Shot{*ha, *sd * std::sin(*za), *sd * std::cos(*za), *th};
  };
  const auto back = shot_of(backsight);
  // The azimuth of 180 below holds only for a backsight at angle 0; any other angle would turn the
  // station and all its shots around 3040.
  if (!back || std::fabs(back->angle) > 1e-12) return fail("the backsight needs angles and a distance, at angle 0");
  // Solves the sight for the station's height: 75.8027 + 1.8 + 0.0621 - 1.562 gives about 76.1028
  // m.
  SamplePosition stn{station, 0, 0, height + back->target_height - back->vertical - *instrument_height};
  wgs84.Direct(latitude, longitude, 180.0, back->horizontal, stn.latitude, stn.longitude);
  out.push_back(stn);
  for (IPropertyObject* o : ts_observations) {
    if (o == backsight) continue;
    const auto shot = shot_of(o);
    const std::string name = NameOf(o, kTarget);
    if (!shot || name.empty()) return fail("a shot needs a target, angles and a distance");
    SamplePosition target{name, 0, 0, stn.height + *instrument_height + shot->vertical - shot->target_height};
    // GeographicLib takes azimuths in degrees, while the stored angle is in radians: 0.8726646
    // becomes 50.
    wgs84.Direct(stn.latitude, stn.longitude, shot->angle * kDegreesPerRadian, shot->horizontal, target.latitude,
                 target.longitude);
    out.push_back(target);
  }

  constexpr int32_t kReadingPoint = 2, kMidWire = 10, kSightDistance = 11, kReadingKind = 63, kElevation = 102;
  constexpr uint32_t kBacksight = 1;
  double lat = 0, lon = 0;
  wgs84.Direct(latitude, longitude, 90.0, kLevelStartEast, lat, lon);
  // Also tells whether the run has begun: it stays empty until the first backsight.
  std::optional<double> level;  // height of the point of the last reading
  double backsight_reading = 0, backsight_distance = 0;
  for (IPropertyObject* reading : level_readings) {
    const auto kind = Unsigned(reading, kReadingKind);
    const auto wire = Number(reading, kMidWire), distance = Number(reading, kSightDistance);
    const std::string name = NameOf(reading, kReadingPoint);
    if (!kind || !wire || !distance || name.empty()) return fail("a level reading needs a point, a reading and a distance");
    if (*kind == kBacksight) {
      // Only the first backsight adds a point and needs an elevation. A later one stands on the
      // point the preceding foresight added, so it only renews the reading and distance.
      if (!level) {
        level = Number(reading, kElevation);
        if (!level) return fail("the level run's first backsight carries no elevation");
        out.push_back({name, lat, lon, *level});
      }
      backsight_reading = *wire;
      backsight_distance = *distance;
      continue;
    }
    if (!level) return fail("the level run starts with a foresight");
    *level += backsight_reading - *wire;
    // Start and result share variables, which works because Direct takes its start by value. The
    // next leg then continues from here: 32.1 + 30.8 moves the place 62.9 m.
    wgs84.Direct(lat, lon, 90.0, backsight_distance + *distance, lat, lon);
    out.push_back({name, lat, lon, *level});
  }
  return out;
}
