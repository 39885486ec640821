// The matrix and polynomial helpers on the cases where their answers are
// known exactly, and on the degenerate ones a fit can run into.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "processing/results/events/matrix.h"
#include "processing/results/events/polynomial.h"

namespace {

// The first row sets the number of columns. A longer row further down would write outside the
// matrix, and At sends such writes to element (0, 0).
TMatrix Make(const std::vector<std::vector<double>>& rows) {
  TMatrix m(static_cast<int32_t>(rows.size()), rows.empty() ? 0 : static_cast<int32_t>(rows[0].size()));
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) m.At(static_cast<int32_t>(r), static_cast<int32_t>(c)) = rows[r][c];
  return m;
}

// Compares bit-exact values, so expected results must be representable as doubles. The shape
// checks leave only this helper, not the calling test, and NaN never matches here.
void ExpectSame(const TMatrix& got, const TMatrix& want) {
  ASSERT_EQ(got.Rows(), want.Rows());
  ASSERT_EQ(got.Columns(), want.Columns());
  for (int32_t r = 0; r < want.Rows(); ++r)
    for (int32_t c = 0; c < want.Columns(); ++c) EXPECT_EQ(got.At(r, c), want.At(r, c)) << r << "," << c;
}

std::vector<double> Coefficients(const TPolynomial& p) {
  std::vector<double> c;
  for (int i = 0; i <= p.Degree(); ++i) c.push_back(p.Coefficient(i));
  return c;
}

// Lowest power first: {1, 2, 3} is 1 + 2x + 3x².
TPolynomial Polynomial(const std::vector<double>& ascending) {
  TPolynomial p;
  for (double c : ascending) p.Add(c);
  return p;
}

// The determinant is 4 · 3 - 2 · 2 = 8, so the inverse consists of eighths, which binary doubles
// hold exactly; that is why no tolerance is needed.
TEST(DenseMatrix, InverseOfATwoByTwoIsExact) {
  bool inverted = false;
  const TMatrix inverse = Make({{4, 2}, {2, 3}}).Inverse(&inverted);
  EXPECT_TRUE(inverted);
  ExpectSame(inverse, Make({{0.375, -0.25}, {-0.25, 0.5}}));
}

TEST(DenseMatrix, WhatDoesNotInvertComesBackUnchangedAndSaysSo) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::vector<std::vector<double>> rows;
  };
  // The failures arise at different depths. Zero or negative first elements fail at once, whereas
  // {{1, 2}, {2, 1}} has a good first pivot and fails at the second, 1 - 2 · 2 = -3.
  const Case cases[] = {
      {"zero", {{0}}},
      {"below the smallest normal float", {{1e-39}}},
      {"negative", {{-2}}},
      {"not square", {{1, 2, 3}, {4, 5, 6}}},
      {"rank one", {{1, 1}, {1, 1}}},
      // The normal matrix of a quadratic through epochs at 0, 0 and 1 s.
      {"two neighbours at one time", {{1, 1, 1}, {1, 1, 1}, {1, 1, 3}}},
      {"indefinite", {{1, 2}, {2, 1}}},
      {"exactly singular 3x3", {{1, 1, 1}, {1, 1, 1}, {1, 1, 2}}},
      {"NaN on the diagonal", {{nan, 0}, {0, 1}}},
      {"NaN below the diagonal", {{1, 0}, {nan, 1}}},
      {"infinite", {{inf, 0}, {0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TMatrix m = Make(c.rows);
    // Starts as true, so the check below passes only if Inverse itself writes false.
    bool inverted = true;
    const TMatrix back = m.Inverse(&inverted);
    EXPECT_FALSE(inverted);
    ASSERT_EQ(back.Rows(), m.Rows());
    ASSERT_EQ(back.Columns(), m.Columns());
    for (int32_t r = 0; r < m.Rows(); ++r)
      for (int32_t col = 0; col < m.Columns(); ++col) {
        const double want = m.At(r, col), got = back.At(r, col);
        // Written out instead of using ExpectSame because NaN is unequal to itself, and a NaN that
        // went in must come back in the same place.
        EXPECT_TRUE(got == want || (std::isnan(got) && std::isnan(want))) << r << "," << col;
      }
  }
}

// The return value is 0 on success and otherwise the number of the failing pivot, counted from 1.
// Here the pivots are 4, then 3 - 2 · 2 / 4 = 2, then 0, so the third fails.
TEST(DenseMatrix, InvertSymmetricNamesTheFailingPivot) {
  std::vector<double> third_fails = {4, 2, 0, 2, 3, 0, 0, 0, 0};
  const std::vector<double> before = third_fails;
  EXPECT_EQ(InvertSymmetric(third_fails.data(), 3), 3);
  // Two pivots had already succeeded, yet the caller's array must show no trace of the partial
  // elimination.
  EXPECT_EQ(third_fails, before);
  std::vector<double> one = {8};
  EXPECT_EQ(InvertSymmetric(one.data(), 1), 0);
  EXPECT_EQ(one[0], 0.125);
  // A size of zero or less reports 1, the same answer as a failing first pivot.
  EXPECT_EQ(InvertSymmetric(one.data(), 0), 1);
  EXPECT_EQ(InvertSymmetric(one.data(), -1), 1);
}

TEST(DenseMatrix, InverseIsSymmetricFromTheLowerTriangle) {
  // Only the lower triangle is read, so a matrix whose upper triangle was
  // never filled inverts as the symmetric one.
  bool inverted = false;
  // The 0 above the diagonal contradicts the 2 below it and is ignored. The result has both
  // triangles filled and equals the inverse of {{4, 2}, {2, 3}}.
  const TMatrix inverse = Make({{4, 0}, {2, 3}}).Inverse(&inverted);
  EXPECT_TRUE(inverted);
  ExpectSame(inverse, Make({{0.375, -0.25}, {-0.25, 0.5}}));
}

TEST(DenseMatrix, AnIndexOutsideYieldsTheFirstElement) {
  TMatrix m = Make({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  // Addresses are compared, not values, to show that the very first element is returned. Row and
  // column are checked separately: in row-major storage, (0, 3) of a 3x3 would otherwise silently
  // reach (1, 0).
  EXPECT_EQ(&m.At(5, 0), &m.At(0, 0));
  EXPECT_EQ(&m.At(0, 3), &m.At(0, 0));
  EXPECT_EQ(&m.At(-1, 1), &m.At(0, 0));
  EXPECT_EQ(m.At(2, 2), 9);
  TMatrix empty(0, 4);
  empty.At(0, 0) = 7;  // lands in a spare that reads back as nothing
  EXPECT_EQ(empty.At(0, 0), 0);
  // A negative row count is taken as zero, and reading from such a matrix gives 0.
  const TMatrix negative(-3, 2);
  EXPECT_EQ(negative.Rows(), 0);
  EXPECT_EQ(negative.At(1, 1), 0);
}

TEST(DenseMatrix, CopyAndAssignTakeTheOtherShape) {
  const TMatrix source = Make({{1, 2}, {3, 4}, {5, 6}});
  TMatrix copy(source);
  ExpectSame(copy, source);
  // Starts smaller than the source, so Assign has to change the shape from 1x1 to 3x2 as well as
  // the values.
  TMatrix target(1, 1);
  target.Assign(source);
  ExpectSame(target, source);
  copy.At(0, 0) = 99;
  EXPECT_EQ(source.At(0, 0), 1) << "a copy owns its elements";
  TMatrix& alias = target;
  // Assigning a matrix to itself must keep its elements; an Assign that dropped its storage before
  // copying would lose them.
  target.Assign(alias);
  ExpectSame(target, source);
}

TEST(DenseMatrix, ProductOfMismatchedShapesReadsNothingOutside) {
  // A 2x3 times a 2x2: each element of B's missing third row reads as B's
  // first element (2).
  const TMatrix p = TMatrix::Product(Make({{1, 1, 1}, {0, 0, 1}}), Make({{2, 0}, {0, 3}}));
  ASSERT_EQ(p.Rows(), 2);
  ASSERT_EQ(p.Columns(), 2);
  // Row (1, 1, 1) times the first column (2, 0, and 2 for the missing row) gives 4; with the
  // second column (0, 3, 2) it gives 5. Row (0, 0, 1) picks out the missing row alone, hence 2 and
  // 2.
  EXPECT_EQ(p.At(0, 0), 4);
  EXPECT_EQ(p.At(0, 1), 5);
  EXPECT_EQ(p.At(1, 0), 2);
  EXPECT_EQ(p.At(1, 1), 2);
}

TEST(Polynomial, DerivativesAsTheFitUsesThem) {
  struct Case {
    std::vector<double> polynomial, derivative;
  };
  // A constant and an empty polynomial differ: the first derives to no terms, the second to a
  // single zero term. Zero terms at the low end are kept, so 4x³ becomes {0, 0, 12}.
  const Case cases[] = {
      {{1, 2, 3}, {2, 6}},
      {{5}, {}},
      {{}, {0}},
      {{0, 0, 0, 4}, {0, 0, 12}},
  };
  for (const Case& c : cases) {
    TPolynomial result = Polynomial({9, 9, 9, 9, 9});  // replaced, not appended to
    Polynomial(c.polynomial).Derivative(result);
    EXPECT_EQ(Coefficients(result), c.derivative);
  }
  TPolynomial constant = Polynomial({5}), rate;
  constant.Derivative(rate);
  EXPECT_TRUE(rate.IsEmpty());
  EXPECT_EQ(rate.Value(3.5), 0);
  // Source and result are the same object, so Derivative must not clear its result before it has
  // read the terms.
  TPolynomial self = Polynomial({1, 2, 3});
  self.Derivative(self);
  EXPECT_EQ(Coefficients(self), (std::vector<double>{2, 6}));
}

TEST(Polynomial, ValueDegreeAndCoefficients) {
  const TPolynomial p = Polynomial({1, 2, 3});
  EXPECT_EQ(p.Degree(), 2);
  // 1 + 2 · 2 + 3 · 4 = 17.
  EXPECT_EQ(p.Value(2), 17);
  EXPECT_EQ(p.Coefficient(1), 2);
  EXPECT_EQ(p.Coefficient(3), 0);
  EXPECT_EQ(p.Coefficient(-1), 0);
  const TPolynomial empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.Degree(), -1);
  EXPECT_EQ(empty.Value(10), 0);
  // Zero terms above an overflowing power add nothing, not NaN.
  EXPECT_EQ(Polynomial({1, 0, 0}).Value(1e200), 1);
}

// The worked example of a quadratic through three epochs: positions 0, 1 and
// 4 m at 0, 1 and 2 s with equal weights give 2.25 m and 3 m/s at 1.5 s.
TEST(Polynomial, WeightedFitThroughThreeEpochs) {
  // The positions are exactly t², so the solution should be (1, 0, 0) in descending powers, giving
  // 1.5² = 2.25 and a rate of 2 · 1.5 = 3.
  const double t[] = {0, 1, 2}, x[] = {0, 1, 4};
  TMatrix a(3, 3), p(3, 3), l(3, 1);
  for (int i = 0; i < 3; ++i) {
    a.At(i, 0) = t[i] * t[i];
    a.At(i, 1) = t[i];
    a.At(i, 2) = 1;
    p.At(i, i) = 1;
    l.At(i, 0) = x[i];
  }
  const TMatrix at_p = TMatrix::Product(a.Transposed(), p);
  bool inverted = false;
  const TMatrix solution =
      TMatrix::Product(TMatrix::Product(at_p, a).Inverse(&inverted), TMatrix::Product(at_p, l));
  // Stops here on failure, since a refused inverse is the normal matrix itself and the numbers
  // built from it would mean nothing.
  ASSERT_TRUE(inverted);
  TPolynomial fit;
  // The last row holds the constant term, which has to be added first.
  for (int c = 2; c >= 0; --c) fit.Add(solution.At(c, 0));
  TPolynomial rate;
  fit.Derivative(rate);
  EXPECT_NEAR(fit.Value(1.5), 2.25, 1e-13);
  EXPECT_NEAR(rate.Value(1.5), 3, 1e-13);
}

}  // namespace
