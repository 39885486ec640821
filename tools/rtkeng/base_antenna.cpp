#include "tools/rtkeng/base_antenna.h"

#include <numbers>

#include "platform/geo/geo_calc.h"

namespace kv::rtkeng {

namespace {
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
}

std::array<double, 3> BaseAntennaXyz(const std::array<double, 3>& mark_llh, const std::array<double, 3>& delta_hen) {
  double b = mark_llh[0] * kRadiansPerDegree, l = mark_llh[1] * kRadiansPerDegree, h = mark_llh[2];
  const matr3_3 to_xyz(DneuDxyz(b, l), 't');
  const triad delta_xyz = to_xyz * triad(delta_hen[2], delta_hen[1], delta_hen[0]);
  Ellipsoid().BLH_to_XYZ(b, l, h);
  return {b + delta_xyz[0], l + delta_xyz[1], h + delta_xyz[2]};
}

std::array<double, 3> LlhDegrees(const std::array<double, 3>& xyz) {
  double x = xyz[0], y = xyz[1], z = xyz[2];
  Ellipsoid().XYZ_to_BLH(x, y, z);
  return {x / kRadiansPerDegree, y / kRadiansPerDegree, z};
}

}  // namespace kv::rtkeng
