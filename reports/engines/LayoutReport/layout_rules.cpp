/*
 * Computes the difference columns of the cut sheet and maps column ids to XML element names and to
 * the point properties that format them. StakeValue is the entry point for values: vertical
 * columns subtract heights directly, while the others go through HorizontalDifference, which
 * yields north and east from design to staked point. Nothing here keeps state, and a missing
 * coordinate or failed conversion comes back as an empty optional.
 */
#include "reports/engines/LayoutReport/layout_rules.h"

#include <cmath>

#include "platform/geo/geo_calc.h"

namespace layout_report {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

struct Horizontal {
  double north = 0;
  double east = 0;
};

// Height is not asked for, so points without one still get horizontal differences.
bool HasPlan(const GeoCoordPoint& p) { return p.GetCoordPresent(0) && p.GetCoordPresent(1); }

// The design point's latitude and longitude in radians.
bool DesignPlace(const GeoCoordPoint& design, double& latitude, double& longitude) {
  // Coordinates 0 and 1 are already latitude and longitude here and need only the factor from
  // their own angular unit to radians.
  if (design.IsEllipsoidal()) {
    const double coef = GeoCoordPoint::AngularUnitCoef[design.GetAngularUnit()];
    latitude = design.GetCoord(0) * coef;
    longitude = design.GetCoord(1) * coef;
    return true;
  }
  GeoCoordPoint cartesian;
  if (!design.Convert(cartesian, design.GetSystem(), geo::kFormCartesian, nullptr, nullptr)) return false;
  triad blh(cartesian.GetCoord(0), cartesian.GetCoord(1), cartesian.GetCoord(2));
  Ellipsoid().XYZ_to_BLH(blh);
  latitude = blh[0];
  longitude = blh[1];
  return true;
}

std::optional<triad> EarthCentred(GeoCoordPoint point) {
  point.SetCoord(2, 0.0);
  GeoCoordPoint cartesian;
  if (!point.Convert(cartesian, point.GetSystem(), geo::kFormCartesian, point.GetUnit(), nullptr)) return std::nullopt;
  return triad(cartesian.GetCoord(0), cartesian.GetCoord(1), cartesian.GetCoord(2));
}

std::optional<Horizontal> HorizontalDifference(const GeoCoordPoint& design, const GeoCoordPoint& staked) {
  if (!HasPlan(design) || !HasPlan(staked)) return std::nullopt;
  // Grid coordinates are north and east already, so plain subtraction is enough.
  if (design.IsGrid())
    return Horizontal{staked.GetCoord(0) - design.GetCoord(0), staked.GetCoord(1) - design.GetCoord(1)};
  double latitude = 0;
  double longitude = 0;
  GeoCoordPoint flat_design = design;
  flat_design.SetCoord(2, 0.0);
  if (!DesignPlace(flat_design, latitude, longitude)) return std::nullopt;
  const auto from = EarthCentred(design);
  const auto to = EarthCentred(staked);
  if (!from || !to) return std::nullopt;
  // The vector runs from design to staked point, so a point staked north-east of its design has
  // both values positive. The third, up component is dropped.
  const triad local = DneuDxyz(latitude, longitude) * (*to - *from);
  return Horizontal{local[0], local[1]};
}

}  // namespace

int32_t CoordinateFormatProperty(uint16_t column, uint32_t kind) {
  // Design and staked columns share their formats: 2001 and 2004 both give dimension 1, which is
  // property 4 for kind 1.
  const int dimension = (column - kColumnCoordinate1) % 3;
  switch (kind) {
    case 1: return std::array<int32_t, 3>{3, 4, 5}[dimension];
    case 2: return std::array<int32_t, 3>{9, 10, 11}[dimension];
    case 8: return std::array<int32_t, 3>{17, 18, 19}[dimension];
    case 16: return std::array<int32_t, 3>{6, 7, 20}[dimension];
    default: return std::array<int32_t, 3>{6, 7, 8}[dimension];
  }
}

int32_t DifferenceFormatProperty(uint16_t column) {
  // Lengths borrow the formats that kind 1 coordinates use, property 5 for vertical and 3 for
  // horizontal ones. The direction is an angle and needs its own.
  if (column == kColumnOffsetDirection) return 81;
  return IsVerticalDifference(column) ? 5 : 3;
}

const char* ElementName(uint16_t column) {
  switch (column) {
    case 2000: return "Coordinate1";
    case 2001: return "Coordinate2";
    case 2002: return "Coordinate3";
    case 2003: return "StakedCoordinate1";
    case 2004: return "StakedCoordinate2";
    case 2005: return "StakedCoordinate3";
    case 2006: return "HorzError";
    case 2007: return "VertError";
    case 2008: return "dN";
    case 2009: return "dE";
    case 2010: return "OffsetAzim";
    case 2011: return "Cut_Fill";
    case 2012: return "Cut";
    case 2013: return "Fill";
    case 2014: return "Timestamp";
    default: return "";
  }
}

// The offset direction is left out because it is an angle: callers use this test to apply length
// tolerances and unit names.
bool IsHorizontalDifference(uint16_t column) {
  return column == kColumnOffset || column == kColumnNorthDifference || column == kColumnEastDifference;
}

bool IsVerticalDifference(uint16_t column) {
  return column == kColumnHeightDifference || column == kColumnCutFill || column == kColumnCut ||
         column == kColumnFill;
}

std::optional<double> StakeValue(const GeoCoordPoint& design, const GeoCoordPoint& staked, uint16_t column) {
  if (IsVerticalDifference(column)) {
    if (!design.GetCoordPresent(2) || !staked.GetCoordPresent(2)) return std::nullopt;
    // With the design at 100 and the staked point at 98.5, d is -1.5: the height difference is
    // -1.5, cut/fill and cut are 1.5 and fill is 0. At most one of cut and fill is above zero.
    const double d = staked.GetCoord(2) - design.GetCoord(2);
    switch (column) {
      case kColumnHeightDifference: return d;
      case kColumnCutFill: return -d;
      case kColumnCut: return -d > 0 ? -d : 0.0;
      default: return d > 0 ? d : 0.0;
    }
  }
  // Other ids must stop here, as the default branch below would give them a direction.
  if (!IsHorizontalDifference(column) && column != kColumnOffsetDirection) return std::nullopt;
  const auto h = HorizontalDifference(design, staked);
  if (!h) return std::nullopt;
  switch (column) {
    case kColumnNorthDifference: return h->north;
    case kColumnEastDifference: return h->east;
    case kColumnOffset: return std::sqrt(h->north * h->north + h->east * h->east);
    default:
      // Coincident points have no direction and report 0. Left to atan2, a negative zero in north
      // could turn into 180 degrees.
      if (h->north == 0 && h->east == 0) return 0.0;
      // East comes first, so the angle runs clockwise from north: due east gives 90 and due west
      // -90.
      return std::atan2(h->east, h->north) * kDegreesPerRadian;
  }
}

}  // namespace layout_report
