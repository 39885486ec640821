/*
 * Turns a job's total-station occupations and GPS observations into rows in metres and radians.
 * Read takes the occupations first, because the number of rows they leave decides whether a GPS
 * row holds north, east and up components or slope distance, azimuth and vertical angle. Within an
 * occupation the shots are read in set order, since each may change the reference direction for
 * those after it. Rows name points and observations by index into this object's lists, so a row
 * means nothing without the RowSource that made it.
 */
#include "reports/engines/RepeatObsReport/repeat_obs_source.h"

#include <cmath>
#include <numbers>
#include <optional>

#include "framework/propobj/property_access.h"
#include "framework/text/natural_compare.h"
#include "framework/values/typed_value.h"
#include "platform/geo/geo_calc.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/geo/geo_interfaces.h"
#include "platform/geo/standard_systems.h"
#include "platform/host/objects/gps_vector.h"
#include "platform/host/objects/host_classes.h"
#include "reports/common/table_frame_rows.h"

namespace repeat_obs {

namespace {

constexpr double kPi = std::numbers::pi;

// Occupation properties.
constexpr int32_t kOccStation = 2, kOccInstrumentHeight = 3, kOccNumber = 20, kOccShots = 23, kUnit = 31;
// Shot properties.
constexpr int32_t kShotTarget = 2, kShotTargetHeight = 5, kShotAzimuth = 6, kShotHorizontal = 7,
                  kShotZenith = 10, kShotSlope = 11, kShotNumber = 20, kShotAlong = 40, kShotAcross = 41,
                  kShotHeight = 42, kShotType = 73;
// GPS observation properties.
constexpr int32_t kGpsStart = 3, kGpsEnd = 4, kGpsTime = 7, kGpsType = 46, kGpsSolution = 60;
constexpr int32_t kEnabled = 99, kName = 1;
// Shot kinds (low three bits of the type).
constexpr uint8_t kShotBacksight = 1, kShotOrientation = 3, kShotSkipped = 4;

// A null object, a failed read and an invalid value all give no value, so callers can tell a
// missing reading from a reading of zero.
std::optional<double> ReadDouble(IPropertyObject* object, int32_t id) {
  if (object == nullptr) return std::nullopt;
  TBinValue<double> value;
  if (FAILED(object->get_Value(id, &value, 0)) || !value.IsValid()) return std::nullopt;
  return value.Get();
}

bool Enabled(IPropertyObject* object) { return object != nullptr && GetPropertyByte(object, kEnabled) != 0; }

ComPtr<IPropertyObject> ObjectOf(IPropertyObject* object, int32_t id) {
  ComPtr<IPropertyObject> found;
  if (object != nullptr) object->get_Object(id, &found, 0);
  return found;
}

// Empty when the object has no unit or the unit is not an IMetricUnit; ReadOccupation then takes
// the stored values as they are.
ComPtr<IMetricUnit> UnitOf(IPropertyObject* object) {
  ComPtr<IMetricUnit> unit;
  if (ComPtr<IPropertyObject> holder = ObjectOf(object, kUnit))
    holder->QueryInterface(IID_OF(IMetricUnit), unit.AsVoidOut());
  return unit;
}

// The rotation into north, east, up at a point's WGS84 position.
std::optional<matr3_3> LocalFrameAt(IPropertyObject* point) {
  ComPtr<IGeoCoordPoint> source;
  if (point == nullptr || FAILED(point->QueryInterface(IID_OF(IGeoCoordPoint), source.AsVoidOut())) || !source)
    return std::nullopt;
  GeoCoordPoint p(source.Get(), 0);
  if (!p.GetCoordPresent(2)) p.SetCoord(2, 0.0);
  // Made on the first call and detached, so the reference is held for the rest of the process.
  static IGeoCoordSystem* const wgs84 = CreateWgs84Datum().Detach();
  GeoCoordPoint geodetic;
  if (!p.Convert(geodetic, wgs84, geo::kFormGeodetic, nullptr, nullptr)) return std::nullopt;
  return DneuDxyz(geodetic.GetCoord(0), geodetic.GetCoord(1));
}

// asin of a ratio that may be no sine at all (a zero vector, a height
// difference over the slope distance): no angle then.
std::optional<double> VerticalAngle(double rise, double slope) {
  // 0/0 gives NaN, which would pass the range test because NaN > 1 is false, so the finite test is
  // needed as well.
  const double ratio = rise / slope;
  if (!std::isfinite(ratio) || std::fabs(ratio) > 1.0) return std::nullopt;
  return std::asin(ratio);
}

}  // namespace

// Points are told apart by object, not by name: two points that share a name get two indices. The
// search is linear, and points_ and names_ must grow together so that one index serves both.
int RowSource::PointIndex(IPropertyObject* point) {
  if (point == nullptr) return kNoPoint;
  for (size_t i = 0; i < points_.size(); ++i)
    if (points_[i].Get() == point) return static_cast<int>(i);
  points_.emplace_back(point);
  names_.push_back(GetPropertyString(point, kName));
  return static_cast<int>(points_.size() - 1);
}

// The list holds a reference to the observation, which lets Observation hand out a plain pointer.
int RowSource::Remember(IPropertyObject* observation) {
  observations_.emplace_back(observation);
  return static_cast<int>(observations_.size() - 1);
}

void RowSource::Read(IPropertyObject* job, uint8_t report_type) {
  rows_.clear();
  stations_not_found_.clear();
  const TComPropertyObjectSet gps = table_frame::OwnedObjectsOfClass(job, CLSID_HostGpsObservation);
  const TComPropertyObjectSet occupations = table_frame::OwnedObjectsOfClass(job, CLSID_HostTsOccupation);
  // A class the report type excludes counts as zero, just like an absent set, so its loop never
  // runs.
  const uint32_t gps_count = report_type == kTotalStationOnly || !gps ? 0 : gps.count();
  const uint32_t occ_count = report_type == kGpsOnly || !occupations ? 0 : occupations.count();
  for (uint32_t i = 0; i < occ_count; ++i) {
    const TComPropertyObject occupation = occupations.get_at(i);
    if (occupation && !Rejected(occupation.get())) ReadOccupation(occupation.get());
  }
  // Must be set between the two loops: ReadGpsObservation looks at it to choose the form of its
  // rows.
  total_station_rows_ = rows_.size();
  for (uint32_t i = 0; i < gps_count; ++i) {
    const TComPropertyObject observation = gps.get_at(i);
    if (observation && !Rejected(observation.get())) ReadGpsObservation(observation.get());
  }
}

void RowSource::ReadOccupation(IPropertyObject* occupation) {
  const ComPtr<IPropertyObject> station = ObjectOf(occupation, kOccStation);
  const TComPropertyObjectSet shots(occupation, kOccShots, nullptr);
  // Tested before the station, so a set-up without shots is not listed among the stations not
  // found.
  if (!shots || shots.count() == 0) return;
  if (!station) {
    stations_not_found_.push_back(GetPropertyString(occupation, kOccStation));
    return;
  }
  ComPtr<IMetricUnit> unit = UnitOf(occupation);
  auto metres = [&unit](double v) { return unit ? unit->to_metr(v) : v; };
  const double instrument_height = metres(ReadDouble(occupation, kOccInstrumentHeight).value_or(0.0));
  const uint32_t occupation_number = GetPropertyULong(occupation, kOccNumber);

  // The reference the horizontal readings are reduced to: unset, no point
  // (an azimuth reference) or a point.
  bool reference_set = false;
  ComPtr<IPropertyObject> reference;
  double orientation = 0;
  IPropertyObject* previous_target = nullptr;
  double previous_reading = 0;

  for (uint32_t i = 0; i < shots.count(); ++i) {
    const TComPropertyObject shot_object = shots.get_at(i);
    IPropertyObject* shot = shot_object.get();
    // Shots skipped here or by the type test below leave the reference and the orientation
    // untouched.
    if (!Enabled(shot)) continue;
    const uint8_t type = GetPropertyByte(shot, kShotType);
    const uint8_t kind = type & 0x7;
    if ((type & 0xF8) != 0 || kind == kShotSkipped) continue;
    const double along = metres(ReadDouble(shot, kShotAlong).value_or(0.0));
    const double across = metres(ReadDouble(shot, kShotAcross).value_or(0.0));
    const double height = metres(ReadDouble(shot, kShotHeight).value_or(0.0));
    const ComPtr<IPropertyObject> target = ObjectOf(shot, kShotTarget);

    Row row;
    row.point0 = PointIndex(station.Get());
    row.point1 = PointIndex(target.Get());
    row.kind = kKindTotalStation;
    // Orders rows by occupation, then shot, with 16 bits for each: occupation 2, shot 5 gives 2 *
    // 65536 + 5 = 131077.
    row.key = (occupation_number << 16) | (GetPropertyULong(shot, kShotNumber) & 0xFFFF);

    std::optional<double> v;
    bool face_two = false;
    if (const auto zenith = ReadDouble(shot, kShotZenith)) {
      // Turns a zenith reading into an angle above the horizon and notes the face. A reading of 80
      // degrees gives +10 on face one, and 280 gives +10 on face two; between 135 and 225 the
      // angle is counted from 180, also as face two.
      const double z = ToFullCircle(*zenith);
      if (z >= 5 * kPi / 4) {
        v = z - 3 * kPi / 2;
        face_two = true;
      } else if (z <= 3 * kPi / 4) {
        v = kPi / 2 - z;
      } else {
        v = kPi - z;
        face_two = true;
      }
    }
    std::optional<double> h;
    if (const auto reading = ReadDouble(shot, kShotHorizontal)) h = ToFullCircle(*reading);
    // Turned by half a circle so both faces compare: a face-two reading of 190 degrees becomes 10.
    if (face_two && h) h = ToFullCircle(*h - kPi);

    if (const auto slope = ReadDouble(shot, kShotSlope)) {
      double s = metres(*slope);
      const double target_height = metres(ReadDouble(shot, kShotTargetHeight).value_or(0.0));
      double d = 0;
      const bool offsets = v && (along != 0 || across != 0 || height != 0);
      // Height difference from station to target point. With an angle of 30 degrees, a slope of
      // 100, an instrument at 1.5 and a target at 2.0 it is 50 + 1.5 - 2.0 = 49.5.
      if (v) d = std::sin(*v) * s + instrument_height - target_height;
      if (offsets) {
        const double horizontal = std::cos(*v) * s + along;
        d += height;
        // Offsets move the measured point, so the slope is rebuilt from its three parts: 3 up, 4
        // along and 12 across give 13. Without a vertical angle the parts are unknown and the
        // measured slope stays.
        s = std::sqrt(d * d + horizontal * horizontal + across * across);
      }
      row.Set(kSD, s);
      if (v) {
        if (const auto angle = VerticalAngle(d, s)) row.Set(kVA, *angle);
      }
    }

    if (kind == kShotOrientation) {
      reference_set = true;
      reference = target;
      orientation = h.value_or(0.0);
      if (!target) {
        if (const auto azimuth = ReadDouble(shot, kShotAzimuth)) orientation -= *azimuth;
        continue;
      }
    }
    // A backsight shot makes its own target the reference; other shots do so only while there is
    // no reference point.
    if (kind == kShotBacksight || !reference_set || !reference) {
      reference_set = true;
      reference = target;
    }
    row.backsight = PointIndex(reference.Get());

    // A shot at the reference sets the zero direction and gets no horizontal value itself.
    // Forgetting the previous target keeps the half-circle test below from comparing across the
    // new orientation.
    if (row.backsight != kNoPoint && row.backsight == row.point1) {
      orientation = h.value_or(0.0);
      previous_target = nullptr;
    } else if (h) {
      double reading = *h;
      if (reference) {
        // Catches a face change that the zenith did not show: the same target read again half a
        // circle away, within 1.8 degrees. With orientation 10, readings of 40 and then 220.5 turn
        // the orientation to 190, so the results are 30 and 30.5.
        if (previous_target == target.Get() && std::fabs(ToHalfCircle(reading - previous_reading - kPi)) < kPi / 100)
          orientation = ToFullCircle(orientation + kPi);
        previous_target = target.Get();
        // Kept before the orientation is taken off, because the test above compares unreduced
        // readings.
        previous_reading = reading;
        reading = ToFullCircle(reading - orientation);
      }
      row.Set(reference ? kHA : kAz, reading);
    }
    // Tested this late so that a shot left out of the report can still set the reference for the
    // shots after it.
    if (Rejected(shot)) continue;
    row.observation = Remember(shot);
    rows_.push_back(row);
  }
}

void RowSource::ReadGpsObservation(IPropertyObject* observation) {
  if (!Enabled(observation)) return;
  // Only the low byte counts: a value of 256 reads as 0 and is dropped.
  const uint8_t solution = GetPropertyUShort(observation, kGpsSolution) & 0xFF;
  if (solution < 1 || solution > 239) return;
  const ComPtr<IPropertyObject> start = ObjectOf(observation, kGpsStart);
  const ComPtr<IPropertyObject> end = ObjectOf(observation, kGpsEnd);
  // Enabled is false for null, so both points exist from here on and their indices into names_ are
  // valid.
  if (!Enabled(start.Get()) || !Enabled(end.Get())) return;
  const uint8_t type = GetPropertyByte(observation, kGpsType);
  if (type == 0) return;

  Row row;
  row.point0 = PointIndex(start.Get());
  row.point1 = PointIndex(end.Get());
  row.gps_only = total_station_rows_ == 0;
  row.kind = (type & 0x2) != 0 ? kKindGpsRtk : kKindGps;

  double vector[3] = {0, 0, 0};
  ComPtr<IGpsVector> face;
  if (FAILED(observation->QueryInterface(IID_OF(IGpsVector), face.AsVoidOut())) || !face ||
      FAILED(face->GetVector(0, vector))) {
    // A failed call may have written part of the vector. The observation still gives a row, with a
    // zero vector.
    vector[0] = vector[1] = vector[2] = 0;
  }
  IPropertyObject* base = start.Get();
  // Repeats measured in opposite directions must agree in sign, so the vector is made to run from
  // the name that sorts first: P10 to P9 with (10, -4, 2) becomes (-10, 4, -2). The local frame
  // moves to the new start, while point0 and point1 keep the measured order.
  if (row.gps_only && CompareNatural(names_[row.point0].c_str(), names_[row.point1].c_str(), false) > 0) {
    for (double& c : vector) c = -c;
    base = end.Get();
  }
  const std::optional<matr3_3> frame = LocalFrameAt(base);
  const triad local = frame ? *frame * triad{vector[0], vector[1], vector[2]} : triad{0, 0, 0};
  if (row.gps_only) {
    row.Set(kN, local[0]);
    row.Set(kE, local[1]);
    row.Set(kU, local[2]);
  } else {
    // A rotation keeps length, so the distance comes from the unrotated vector and does not depend
    // on the frame.
    const double sd = std::sqrt(vector[0] * vector[0] + vector[1] * vector[1] + vector[2] * vector[2]);
    row.Set(kSD, sd);
    // Clockwise from north: due east gives 90 degrees, due west -90.
    row.Set(kAz, local[0] == 0 && local[1] == 0 ? 0.0 : std::atan2(local[1], local[0]));
    if (const auto angle = VerticalAngle(local[2], sd)) row.Set(kVA, *angle);
  }
  row.key = IPropertyObject_GetTime(observation, kGpsTime).Seconds();
  row.observation = Remember(observation);
  rows_.push_back(row);
}

}  // namespace repeat_obs
