#include "platform/geo/geo_coord_point.h"

void GeoCoordPoint::SetCoord(int direction, double value, uint32_t flags) {
  if (!ValidDirection(direction)) return;
  coords_[direction] = Coord{value, flags, true};
}

bool GeoCoordPoint::GetCoordPresent(int direction) const {
  return ValidDirection(direction) && coords_[direction].present;
}

double GeoCoordPoint::GetCoord(int direction) const {
  return GetCoordPresent(direction) ? coords_[direction].value : 0.0;
}

uint32_t GeoCoordPoint::GetCoordFlags(int direction) const {
  return GetCoordPresent(direction) ? coords_[direction].flags : 0;
}
