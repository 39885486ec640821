#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/geo/adj_math.h"

namespace {

matr3_3 Matrix(const double (&v)[3][3]) {
  matr3_3 m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m(r, c) = v[r][c];
  return m;
}

void ExpectIdentity(const matr3_3& m, double tolerance) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(m(r, c), r == c ? 1.0 : 0.0, tolerance) << r << "," << c;
}

TEST(Covariance, PacksTheLowerTriangleRowByRow) {
  const covar c(1, 2, 3, 4, 5, 6);  // xx, xy, yy, xz, yz, zz
  const double full[3][3] = {{1, 2, 4}, {2, 3, 5}, {4, 5, 6}};
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 3; ++col) EXPECT_EQ(c(r, col), full[r][col]) << r << "," << col;
  const covar zero(0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(zero[i], 0.0);
}

TEST(Matrix, InverseCopyUndoesTheMatrixAndASingularOneGivesZero) {
  const matr3_3 m = Matrix({{4, -2, 1}, {3, 6, -4}, {2, 1, 8}});
  ExpectIdentity(m * matr3_3(m, -1), 1e-14);
  ExpectIdentity(matr3_3(m, -1) * m, 1e-14);
  // Tiny entries are no reason to refuse.
  const matr3_3 small = Matrix({{1e-9, 0, 0}, {0, 2e-9, 0}, {0, 0, 3e-9}});
  ExpectIdentity(small * matr3_3(small, -1), 1e-12);

  const matr3_3 singular = Matrix({{1, 2, 3}, {2, 4, 6}, {0, 1, 5}});
  const matr3_3 none(singular, -1);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(none(r, c), 0.0);
}

TEST(Matrix, TransposedCopyAndVectorProduct) {
  const matr3_3 m = Matrix({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  const matr3_3 t(m, 't');
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(t(r, c), m(c, r));
  const triad x(1, 0, 0), y(0, 1, 0);
  const triad z = x.VectorProduct(y);
  EXPECT_EQ(z[0], 0.0);
  EXPECT_EQ(z[1], 0.0);
  EXPECT_EQ(z[2], 1.0);
}

TEST(Matrix, CovarianceThroughARotationTurnsWithIt) {
  // A quarter turn about Z swaps the X and Y variances and negates their
  // covariance; turning back restores the original.
  const matr3_3 quarter = Matrix({{0, -1, 0}, {1, 0, 0}, {0, 0, 1}});
  const covar c(4, 0.5, 9, 0.25, -0.75, 16);
  const covar turned = quarter && c;
  EXPECT_DOUBLE_EQ(turned(0, 0), 9);
  EXPECT_DOUBLE_EQ(turned(1, 1), 4);
  EXPECT_DOUBLE_EQ(turned(0, 1), -0.5);
  EXPECT_DOUBLE_EQ(turned(2, 2), 16);
  EXPECT_DOUBLE_EQ(turned(0, 2), 0.75);
  EXPECT_DOUBLE_EQ(turned(1, 2), 0.25);
  const covar back = matr3_3(quarter, 't') & turned;
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], c[i], 1e-15) << i;
}

TEST(SymmetricInverse, InvertsInPlaceAndRefusesASingularMatrix) {
  covar c(4, 1, 3, 0.5, -0.25, 2);
  const covar original = c;
  ASSERT_GE(InvertSMatr3(c), 0);
  for (int r = 0; r < 3; ++r) {
    for (int col = 0; col < 3; ++col) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += original(r, k) * c(k, col);
      EXPECT_NEAR(v, r == col ? 1.0 : 0.0, 1e-14);
    }
  }
  covar singular(1, 1, 1, 0, 0, 0);
  const covar before = singular;
  EXPECT_LT(InvertSMatr3(singular), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(singular[i], before[i]) << "left unchanged";
}

}  // namespace
