/*
 * Carries coordinate triples between systems, forms and units. Convert brings the values to metres
 * and radians, passes them through Earth-centred X, Y, Z where the geoid shift is applied, and
 * lets the target system produce the wanted form before lengths are scaled to the requested unit.
 * The presence bits in the flag word steer this: an absent coordinate reads as 0 and is skipped by
 * the unit conversions.
 */
#include "platform/geo/geo_coord_point.h"

#include <numbers>

#include "platform/geo/geo_calc.h"

const double GeoCoordPoint::AngularUnitCoef[geo::kAngularUnitCount] = {
    std::numbers::pi / 180.0,  // degrees
    std::numbers::pi / 200.0,  // gons
    1.0,                       // radians
    std::numbers::pi / 180.0,  // decimal degrees
};

namespace {

// Gives 0x4, 0x8 and 0x10 for directions 0, 1 and 2; the direction must already be in range.
constexpr uint32_t PresentBit(int direction) { return geo::kPresentFirst << direction; }

// Moves a WGS84 Earth-centred position by the geoid separation along the
// ellipsoid normal: +1 takes an orthometric height to an ellipsoidal one.
bool ShiftByGeoid(double xyz[3], IGeoid* geoid, double sign) {
  static const Ellipsoid wgs84;
  double b = xyz[0], l = xyz[1], h = xyz[2];
  wgs84.XYZ_to_BLH(b, l, h);
  double separation = 0;
  // The separation is looked up at the geodetic latitude and longitude in radians. On failure xyz
  // has not been written yet, so it keeps its values.
  if (FAILED(geoid->GetSeparation(b, l, &separation))) return false;
  h += sign * separation;
  wgs84.BLH_to_XYZ(b, l, h);
  xyz[0] = b;
  xyz[1] = l;
  xyz[2] = h;
  return true;
}

}  // namespace

GeoCoordPoint::GeoCoordPoint(IGeoCoordSystem* system, double c0, double c1, double c2, uint32_t flags,
                             IMetricUnit* unit)
    : system_(system), unit_(unit), flags_(flags), coords_{c0, c1, c2} {
  for (int d = 0; d < kDirections; ++d) {
    if (!GetCoordPresent(d)) coords_[d] = 0;
    if (IsEllipsoidal() && d < 2) coord_flags_[d] = kCoordAngle;
  }
}

GeoCoordPoint::GeoCoordPoint(IGeoCoordPoint* source, uint32_t point_flags) {
  // A failed read may have filled part of the point, so it is reset to empty.
  if (source != nullptr && FAILED(source->ReadCoordPoint(point_flags, this))) *this = GeoCoordPoint();
}

GeoCoordPoint GeoCoordPoint::AtIndex(IGeoCoordPoint* source, uint32_t index, uint32_t point_flags) {
  GeoCoordPoint point;
  if (source == nullptr) return point;
  ComPtr<IGeoCoordPointList> list;
  // An object that offers the list interface is read through it alone: a failed read gives an
  // empty point, with no fallback to the single-point read, even for index 0.
  if (SUCCEEDED(source->QueryInterface(IID_OF(IGeoCoordPointList), list.AsVoidOut())) && list) {
    if (FAILED(list->ReadCoordPointAt(index, point_flags, &point))) point = GeoCoordPoint();
    return point;
  }
  if (index == 0) point = GeoCoordPoint(source, point_flags);
  return point;
}

void GeoCoordPoint::SetCoord(int direction, double value, uint32_t flags, IMetricUnit* unit) {
  if (!ValidDirection(direction)) return;
  // Stored before the unit step because IsAngle reads it: a value flagged kCoordAngle is kept as
  // given even when a linear unit is passed.
  coord_flags_[direction] = flags;
  if (unit != nullptr && !IsAngle(direction)) {
    const double metres = unit->to_metr(value);
    value = unit_ ? unit_->from_metr(metres) : metres;
  }
  coords_[direction] = value;
  flags_ |= PresentBit(direction);
}

void GeoCoordPoint::ClearCoord(int direction) {
  if (!ValidDirection(direction)) return;
  coords_[direction] = 0;
  coord_flags_[direction] = 0;
  flags_ &= ~PresentBit(direction);
}

bool GeoCoordPoint::GetCoordPresent(int direction) const {
  return ValidDirection(direction) && (flags_ & PresentBit(direction)) != 0;
}

double GeoCoordPoint::GetCoord(int direction) const { return GetCoordPresent(direction) ? coords_[direction] : 0.0; }

uint32_t GeoCoordPoint::GetCoordFlags(int direction) const {
  return GetCoordPresent(direction) ? coord_flags_[direction] : 0;
}

bool GeoCoordPoint::IsAngle(int direction) const {
  // Indexes coord_flags_ without a range check, so callers must validate the direction first. The
  // third coordinate counts as an angle only if its own flag says so.
  return (IsEllipsoidal() && direction < 2) || (coord_flags_[direction] & kCoordAngle) != 0;
}

std::array<double, 3> GeoCoordPoint::BaseValues() const {
  std::array<double, 3> v{};
  for (int d = 0; d < kDirections; ++d) {
    if (!GetCoordPresent(d)) continue;
    if (IsAngle(d)) {
      // With gons, 100 becomes 100 · pi / 200 = pi / 2 radians.
      v[d] = coords_[d] * AngularUnitCoef[angular_unit_];
    } else {
      v[d] = unit_ ? unit_->to_metr(coords_[d]) : coords_[d];
    }
  }
  return v;
}

bool GeoCoordPoint::Convert(GeoCoordPoint& result, IGeoCoordSystem* target, uint32_t flags, IMetricUnit* unit,
                            IGeoid* geoid, uint32_t components) const {
  const uint32_t from_form = GetForm(), to_form = flags & geo::kFormMask;
  const uint32_t present = GetPresent();
  // The two form bits can also hold 3, which names no form and is refused here.
  if (!system_ || target == nullptr || to_form > geo::kFormGrid || present == 0) return false;
  // X, Y, Z carry no separate height, so the orthometric flag is ignored on a Cartesian side.
  const bool is_orthometric = (flags_ & geo::kOrthometricHeight) != 0 && from_form != geo::kFormCartesian;
  const bool want_orthometric = (flags & geo::kOrthometricHeight) != 0 && to_form != geo::kFormCartesian;
  const std::array<double, 3> in = BaseValues();

  std::array<double, 3> out = in;
  uint32_t out_present = present;
  // When system, form and height kind all agree, only units change; a point with a single
  // coordinate can then still be converted.
  if (system_.Get() != target || from_form != to_form || is_orthometric != want_orthometric) {
    // A position needs both horizontal coordinates; a missing height is
    // carried as 0 and stays missing, except where X, Y, Z need it.
    const bool has_height = (present & PresentBit(2)) != 0;
    if ((present & (PresentBit(0) | PresentBit(1))) != (PresentBit(0) | PresentBit(1))) return false;
    if (!has_height && (from_form == geo::kFormCartesian || to_form == geo::kFormCartesian)) return false;
    double xyz[3];
    if (FAILED(system_->ToGeocentric(from_form, in.data(), xyz))) return false;
    if (geoid != nullptr && has_height) {
      // With a separation of 40 m, an orthometric 100 becomes an ellipsoidal 140 here, and the
      // next line takes an ellipsoidal 140 back to 100. When both sides are orthometric both
      // shifts run, since the systems exchange ellipsoidal positions.
      if (is_orthometric && !ShiftByGeoid(xyz, geoid, +1)) return false;
      if (want_orthometric && !ShiftByGeoid(xyz, geoid, -1)) return false;
    }
    if (FAILED(target->FromGeocentric(to_form, xyz, out.data()))) return false;
    out_present = has_height ? geo::kPresentMask : (PresentBit(0) | PresentBit(1));
  }

  GeoCoordPoint converted;
  converted.system_ = target;
  // The components mask uses the presence bits, so it can drop coordinates from the result but
  // cannot alter its form.
  converted.flags_ = to_form | (out_present & components) | (want_orthometric ? geo::kOrthometricHeight : 0);
  for (int d = 0; d < kDirections; ++d) {
    if (!converted.GetCoordPresent(d)) continue;
    const bool angle = to_form == geo::kFormGeodetic && d < 2;
    converted.coord_flags_[d] = angle ? kCoordAngle : 0;
    converted.coords_[d] = out[d];
  }
  // The new point has no unit yet, so its lengths are still metres at this call; angles are
  // skipped and stay in radians.
  converted.ConvertToUnit(unit);
  // Assigned last, so every earlier return leaves result alone, and result may be this same point.
  result = converted;
  return true;
}

void GeoCoordPoint::ConvertToUnit(IMetricUnit* unit) {
  for (int d = 0; d < kDirections; ++d) {
    if (!GetCoordPresent(d) || IsAngle(d)) continue;
    const double metres = unit_ ? unit_->to_metr(coords_[d]) : coords_[d];
    coords_[d] = unit != nullptr ? unit->from_metr(metres) : metres;
  }
  // Replaced only after the loop, which still needs the old unit to reach metres.
  unit_ = unit;
}

void GeoCoordPoint::ConvertToAngularUnit(int32_t angular_unit) {
  if (angular_unit < 0 || angular_unit >= geo::kAngularUnitCount) return;
  for (int d = 0; d < kDirections; ++d) {
    if (GetCoordPresent(d) && IsAngle(d)) {
      // Goes through radians: 90 degrees to gons is 90 · (pi / 180) / (pi / 200) = 100.
      coords_[d] = coords_[d] * AngularUnitCoef[angular_unit_] / AngularUnitCoef[angular_unit];
    }
  }
  angular_unit_ = angular_unit;
}

HRESULT GeoCoordPoint::Write(IGeoCoordPoint* target) const {
  if (target == nullptr) return E_POINTER;
  return target->WriteCoordPoint(*this);
}
