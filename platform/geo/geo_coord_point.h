// A coordinate point: a coordinate system, three coordinates, a linear and
// an angular unit and a flag word. The flag word's low bits give the form
// (Earth-centred, geodetic, grid), the next three tell which coordinates are
// present and 0x20 marks an orthometric height (geo/coord_kinds.h). Angles
// are held in the point's angular unit (radians unless converted), lengths
// in its linear unit (metres when it has none).
#pragma once

#include <array>
#include <cstdint>

#include "platform/com/com.h"
#include "platform/geo/coord_kinds.h"
#include "platform/geo/geo_interfaces.h"

class GeoCoordPoint {
 public:
  static constexpr int kDirections = 3;
  // Coordinate flag: the value is an angle (latitude or longitude).
  static constexpr uint32_t kCoordAngle = 0x800;
  // Point flag: the height was stated by the source against its own
  // vertical datum (an orthometric height).
  static constexpr uint32_t kPointHeightGiven = geo::kOrthometricHeight;

  // Radians per unit, by angular-unit index (geo::kAngle*).
  static const double AngularUnitCoef[geo::kAngularUnitCount];

  GeoCoordPoint() = default;
  // Coordinates present as the flag word's presence bits say.
  GeoCoordPoint(IGeoCoordSystem* system, double c0, double c1, double c2, uint32_t flags,
                IMetricUnit* unit = nullptr);
  // The point an object holds; empty when there is no source or it answers
  // nothing.
  GeoCoordPoint(IGeoCoordPoint* source, uint32_t point_flags);
  // Point `index` of an object holding several (IGeoCoordPointList); index 0
  // of an object holding one is its point. Empty when there is no source,
  // no such point or the object answers nothing.
  static GeoCoordPoint AtIndex(IGeoCoordPoint* source, uint32_t index, uint32_t point_flags = 0);
  GeoCoordPoint(const GeoCoordPoint&) = default;
  GeoCoordPoint& operator=(const GeoCoordPoint&) = default;
  ~GeoCoordPoint() = default;

  // Choosing the form leaves the coordinates as they are.
  void SetEllipsoidal() { SetForm(geo::kFormGeodetic); }
  void SetCartesian() { SetForm(geo::kFormCartesian); }
  void SetForm(uint32_t form) { flags_ = (flags_ & ~geo::kFormMask) | (form & geo::kFormMask); }
  uint32_t GetForm() const { return flags_ & geo::kFormMask; }
  bool IsEllipsoidal() const { return GetForm() == geo::kFormGeodetic; }
  bool IsCartesian() const { return GetForm() == geo::kFormCartesian; }
  bool IsGrid() const { return GetForm() == geo::kFormGrid; }

  // Directions outside 0..2 are ignored (set) or absent (get). A value given
  // with a unit is taken into the point's own unit.
  void SetCoord(int direction, double value, uint32_t flags = 0, IMetricUnit* unit = nullptr);
  void ClearCoord(int direction);
  bool GetCoordPresent(int direction) const;
  double GetCoord(int direction) const;
  uint32_t GetCoordFlags(int direction) const;
  // The presence bits (0 when the point holds no coordinates).
  uint32_t GetPresent() const { return flags_ & geo::kPresentMask; }

  uint32_t GetFlags() const { return flags_; }
  void SetFlags(uint32_t flags) { flags_ = flags; }

  IGeoCoordSystem* GetSystem() const { return system_.Get(); }
  // Relabels the point: the coordinates stay as they are.
  void SetSystem(IGeoCoordSystem* system) { system_ = system; }
  IMetricUnit* GetUnit() const { return unit_.Get(); }
  int32_t GetAngularUnit() const { return angular_unit_; }
  // Relabels the angles (a point read back from storage): the values stay.
  void SetAngularUnit(int32_t angular_unit) { angular_unit_ = angular_unit; }

  // The point in another system, form (flags' low bits; kOrthometricHeight
  // asks for an orthometric height) and unit, with the geoid for heights.
  // False, and result untouched, when either system is missing, a system
  // lacks a form or a needed coordinate is absent. Angles of the result are
  // in radians.
  bool Convert(GeoCoordPoint& result, IGeoCoordSystem* target, uint32_t flags, IMetricUnit* unit, IGeoid* geoid,
               uint32_t components = geo::kAllComponents) const;
  // Rescales the linear coordinates (null: metres) or the angles.
  void ConvertToUnit(IMetricUnit* unit);
  void ConvertToAngularUnit(int32_t angular_unit);

  HRESULT Write(IGeoCoordPoint* target) const;

 private:
  static bool ValidDirection(int direction) { return direction >= 0 && direction < kDirections; }
  bool IsAngle(int direction) const;
  // Coordinates in metres and radians; absent ones are 0.
  std::array<double, 3> BaseValues() const;

  ComPtr<IGeoCoordSystem> system_;
  ComPtr<IMetricUnit> unit_;
  int32_t angular_unit_ = geo::kAngleRadians;
  uint32_t flags_ = 0;
  std::array<double, kDirections> coords_{};
  std::array<uint32_t, kDirections> coord_flags_{};
};
