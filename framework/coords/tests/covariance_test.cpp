/*
 * Checks how six float properties, three standard deviations (90 to 92) and three correlations (93
 * to 95), become a packed covariance matrix of six doubles. The fake object supplies the floats.
 */
#include <gtest/gtest.h>

#include "framework/coords/tests/coord_fakes.h"

namespace {

using namespace coords_test;

TEST(PositionCovariance, BuiltFromDeviationsAndClampedCorrelations) {
  struct Case {
    // Limited values are expected as 0.99f widened to double; a double 0.99 differs by more than
    // EXPECT_DOUBLE_EQ tolerates.
    float r12, r13, r23;
    double used12, used13, used23;
  };
  const Case cases[] = {
      {0.5f, -0.25f, 0.0f, 0.5, -0.25, 0.0},
      {1.0f, -1.0f, 0.995f, 0.99f, -0.99f, 0.99f},  // limited as single-precision 0.99
      {0.99f, -0.99f, 7.0f, 0.99f, -0.99f, 0.99f},
  };
  for (const Case& c : cases) {
    auto object = MakeFake("observation");
    object->floats = {{90, 0.002f}, {91, 0.003f}, {92, 0.005f}, {93, c.r12}, {94, c.r13}, {95, c.r23}};
    const double s1 = 0.002f, s2 = 0.003f, s3 = 0.005f;
    const covar q = ReadCovarianceFromProperties(object.Get(), 0);
    EXPECT_DOUBLE_EQ(q[0], s1 * s1);
    // Elements are packed as 11, 12, 22, 13, 23, 33. In the first case this one is 0.5 * 0.002 *
    // 0.003, about 3e-6.
    EXPECT_DOUBLE_EQ(q[1], c.used12 * s1 * s2);
    EXPECT_DOUBLE_EQ(q[2], s2 * s2);
    EXPECT_DOUBLE_EQ(q[3], c.used13 * s1 * s3);
    EXPECT_DOUBLE_EQ(q[4], c.used23 * s2 * s3);
    EXPECT_DOUBLE_EQ(q[5], s3 * s3);
  }
}

TEST(PositionCovariance, ZeroWithoutTheFirstDeviation) {
  auto object = MakeFake("no sigma");
  // Only property 90 is missing; the others must not leak into the result.
  object->floats = {{91, 1.0f}, {92, 2.0f}, {93, 0.5f}, {94, 0.5f}, {95, 0.5f}};
  const covar q = ReadCovarianceFromProperties(object.Get(), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(q[i], 0.0) << i;
  const covar none = ReadCovarianceFromProperties(nullptr, 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(none[i], 0.0) << i;
}

}  // namespace
