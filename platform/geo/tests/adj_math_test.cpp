/*
 * Checks the small-matrix routines: packed symmetric storage, inverses, covariance rotation and
 * the general matrix product. Most inverses are judged by multiplying them with the original
 * matrix and comparing against the identity, so no inverse has to be written down by hand.
 * Inversions that work in place need a copy of the input taken beforehand, both for that product
 * and to show that a refused matrix stays unchanged. NormalMatrix builds the realistic 4 x 4
 * inputs for the packed inversion.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "platform/geo/adj_math.h"

namespace {

// Taking the array by reference fixes the shape at 3 x 3 at compile time and lets the tests pass
// nested braces.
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

// Element (r, c) with c <= r sits at index r(r+1)/2 + c. For (2, 1) that is 3 + 1 = 4, the fifth
// constructor argument, so the value is 5; (1, 2) must read the same element.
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
  // The determinant here is 6e-27, so a fixed absolute threshold on it would take this regular
  // matrix for a singular one.
  ExpectIdentity(small * matr3_3(small, -1), 1e-12);

  // The second row is twice the first, and the determinant is exactly 14 - 20 + 6 = 0. A
  // constructor has no result code, so an all-zero matrix is how it reports the failure.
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
  // The operator is an overload giving M C M^T, not a logical AND. The new X is the old -Y and the
  // new Y is the old X, so the new XZ covariance is -(-0.75) = 0.75 and the new YZ is the old XZ,
  // 0.25.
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
  // The inversion overwrites c, so the product below needs this copy of the input.
  const covar original = c;
  ASSERT_GE(InvertSMatr3(c), 0);
  for (int r = 0; r < 3; ++r) {
    for (int col = 0; col < 3; ++col) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += original(r, k) * c(k, col);
      EXPECT_NEAR(v, r == col ? 1.0 : 0.0, 1e-14);
    }
  }
  // The first two rows are both (1, 1, 0) and the third is zero. A negative result reports the
  // refusal.
  covar singular(1, 1, 1, 0, 0, 0);
  const covar before = singular;
  EXPECT_LT(InvertSMatr3(singular), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(singular[i], before[i]) << "left unchanged";
}

// The normal matrix of a position and clock solution from unit vectors
// towards satellites: rows (ex, ey, ez, 1), lower triangle packed.
std::array<double, 10> NormalMatrix(const std::vector<std::array<double, 3>>& directions) {
  std::array<double, 10> packed{};
  // The view writes straight into packed, so the sums are already in the array that is returned.
  // Four unknowns need 4 * 5 / 2 = 10 elements.
  TSMatrix n(packed.data(), 4);
  for (const auto& d : directions) {
    const double norm = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double row[4] = {d[0] / norm, d[1] / norm, d[2] / norm, 1};
    // Only k <= j is accumulated. Both triangles name the same element, so a full inner loop would
    // add each off-diagonal product twice.
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k <= j; ++k) n(j, k) += row[j] * row[k];
  }
  return packed;
}

TEST(PackedSymmetricInverse, InvertsANormalMatrixInTheCallersBuffer) {
  auto packed = NormalMatrix({{1, 0, 1}, {-1, 0, 1}, {0, 1, 1}, {0, -1, 1}, {0.3, 0.4, 2}});
  const auto original = packed;
  TSMatrix n(packed.data(), 4);
  double determinant = 0;
  ASSERT_EQ(RareInversion(n, &determinant, 99), 0);
  // The view takes a non-const pointer, hence the cast; before is only read.
  const TSMatrix before(const_cast<double*>(original.data()), 4);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      double v = 0;
      for (int k = 0; k < 4; ++k) v += before(r, k) * n(k, c);
      EXPECT_NEAR(v, r == c ? 1.0 : 0.0, 1e-13) << r << "," << c;
    }
  }
  EXPECT_GT(determinant, 0);
  EXPECT_EQ(&n(1, 3), &n(3, 1)) << "either triangle names the same element";
  // By the packing rule this is 3 * 4 / 2 + 2 = 8.
  EXPECT_EQ(TSMatrix::PackedIndex(3, 2), 8);
}

TEST(PackedSymmetricInverse, RefusesWhatCannotBeInvertedAndKeepsTheBuffer) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::array<double, 10> packed;
    // Counted from 1, since 0 is the result of a successful inversion.
    int failed_row;
  };
  // On one cone all ez are equal, so the third column is a multiple of the fourth and the
  // dependence shows only at row 4. In the hand-written cases the bad element fixes the row: index
  // 2 is the diagonal of row 2, and index 3 is the first element of row 3.
  const Case cases[] = {
      // Four satellites in one cone around the zenith: the clock and the
      // height cannot be told apart.
      {"satellites on one cone", NormalMatrix({{1, 0, 1}, {-1, 0, 1}, {0, 1, 1}, {0, -1, 1}}), 4},
      {"two satellites in one direction", NormalMatrix({{1, 0, 1}, {1, 0, 1}, {0, 1, 1}, {0, -1, 1}}), 4},
      {"zero", {}, 1},
      {"negative diagonal", {1, 0, -1, 0, 0, 1, 0, 0, 0, 1}, 2},
      {"NaN", {1, 0, 1, nan, 0, 1, 0, 0, 0, 1}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto packed = c.packed;
    TSMatrix n(packed.data(), 4);
    // A preset value that shows whether a failing call writes to the output.
    double determinant = -7;
    EXPECT_EQ(RareInversion(n, &determinant, 99), c.failed_row);
    EXPECT_EQ(determinant, -7) << "no determinant of a failure";
    // NaN never equals itself, so an unchanged NaN needs its own test.
    for (int i = 0; i < 10; ++i)
      EXPECT_TRUE(packed[i] == c.packed[i] || (std::isnan(packed[i]) && std::isnan(c.packed[i]))) << i;
  }
  // Fewer digits allowed to be lost: a weak but regular geometry is refused.
  auto weak = NormalMatrix({{1, 0, 1}, {-1, 0, 1}, {0, 1, 1}, {0, -1, 1.001}});
  // The same buffer serves both calls: the refusal with limit 3 must leave it intact for the call
  // with limit 99 to succeed. A null determinant pointer is accepted.
  TSMatrix n(weak.data(), 4);
  EXPECT_NE(RareInversion(n, nullptr, 3), 0);
  EXPECT_EQ(RareInversion(n, nullptr, 99), 0);
}

// The arc writers turn a local offset (o, s) by the direction alpha:
// (o, s) times rows (cos a, sin a) and (-sin a, cos a).
TEST(MatrixProduct, RowVectorTimesRotationAndLargerShapes) {
  const double a = 0.3;
  const double offset[2] = {2.0, 5.0};
  const double rotation[4] = {std::cos(a), std::sin(a), -std::sin(a), std::cos(a)};
  double turned[2] = {};
  MatrixProduct(offset, rotation, turned, 1, 2, 2);
  EXPECT_DOUBLE_EQ(turned[0], 2.0 * std::cos(a) - 5.0 * std::sin(a));
  EXPECT_DOUBLE_EQ(turned[1], 2.0 * std::sin(a) + 5.0 * std::cos(a));

  const double left[6] = {1, 2, 3, 4, 5, 6};       // 2 x 3
  const double right[6] = {7, 8, 9, 10, 11, 12};   // 3 x 2
  double product[4] = {};
  // The sizes are rows of the left, the shared dimension and columns of the right, all stored row
  // by row. The first element is 1*7 + 2*9 + 3*11 = 58.
  MatrixProduct(left, right, product, 2, 3, 2);
  EXPECT_EQ(std::vector<double>(product, product + 4), (std::vector<double>{58, 64, 139, 154}));
}

}  // namespace
