#include "processing/engine/results/point_precision.h"

#include <cmath>

#include "framework/propobj/property_access.h"
#include "processing/engine/results/result_property_writes.h"

namespace {

constexpr int32_t kPropAccuracyNorth = 53;
constexpr int32_t kPropAccuracyEast = 54;
constexpr int32_t kPropAccuracyUp = 55;
constexpr int32_t kPropCorrelationNorthEast = 56;

double Sigma(double variance) { return variance > 0.0 ? std::sqrt(variance) : 0.0; }

double Correlation(double covariance, double variance_a, double variance_b) {
  if (!(variance_a > 0.0) || !(variance_b > 0.0)) return 0.0;
  return covariance / std::sqrt(variance_a * variance_b);
}

}  // namespace

triad ReadPointAccuracy(IPropertyObject* point) {
  if (point == nullptr) return {};
  return {GetPropertyFloat(point, kPropAccuracyNorth), GetPropertyFloat(point, kPropAccuracyEast),
          GetPropertyFloat(point, kPropAccuracyUp)};
}

covar AccuracyCovariance(const triad& accuracy) {
  return covar(accuracy[0] * accuracy[0], 0.0, accuracy[1] * accuracy[1], 0.0, 0.0, accuracy[2] * accuracy[2]);
}

void WritePointCovariance(IPropertyObject* point, const covar& neu, POExecutionContext* ctx, uint32_t point_flags,
                          bool notify) {
  if (point == nullptr) return;
  const double c11 = neu(0, 0), c12 = neu(0, 1), c22 = neu(1, 1), c33 = neu(2, 2);
  if ((point_flags & kPointKeepsHorizontal) == 0) {
    WriteFloat(point, kPropAccuracyNorth, static_cast<float>(Sigma(c11)), notify, ctx);
    WriteFloat(point, kPropAccuracyEast, static_cast<float>(Sigma(c22)), notify, ctx);
    WriteFloat(point, kPropCorrelationNorthEast, static_cast<float>(Correlation(c12, c11, c22)), notify, ctx);
  }
  if ((point_flags & kPointKeepsHeight) == 0) {
    WriteFloat(point, kPropAccuracyUp, static_cast<float>(Sigma(c33)), notify, ctx);
  }
}
