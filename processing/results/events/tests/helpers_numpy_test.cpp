// The matrix and polynomial helpers, and a weighted quadratic fit built from
// them the way event positions are fitted, judged by numpy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/geo/adj_math.h"
#include "processing/results/events/matrix.h"
#include "processing/results/events/polynomial.h"
#include "processing/results/events/tests/numeric_judge.h"

namespace {

using TRows = std::vector<std::vector<double>>;

// Copies the matrix into nested vectors, the shape in which cases.Field takes matrices here; a
// matrix without rows gives an empty list.
TRows Rows(const TMatrix& m) {
  TRows rows(m.Rows(), std::vector<double>(m.Columns()));
  for (int32_t r = 0; r < m.Rows(); ++r)
    for (int32_t c = 0; c < m.Columns(); ++c) rows[r][c] = m.At(r, c);
  return rows;
}

// Draws the elements row by row from the caller's generator and so advances it. Adding, dropping
// or reordering a call changes the data of whatever is drawn after it in the same test.
TMatrix Random(std::mt19937_64& random, int rows, int columns, double spread) {
  std::uniform_real_distribution<double> value(-spread, spread);
  TMatrix m(rows, columns);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) m.At(r, c) = value(random);
  return m;
}

// Bᵀ·B plus a share of the identity: symmetric positive definite, its
// condition set by the share.
TMatrix RandomNormalMatrix(std::mt19937_64& random, int n, double ridge) {
  // Two more rows than columns, so that random rows give BᵀB full rank in practice even before the
  // ridge is added.
  const TMatrix b = Random(random, n + 2, n, 3.0);
  TMatrix m = TMatrix::Product(b.Transposed(), b);
  // Adding the ridge to the diagonal raises each eigenvalue by that amount, so a small ridge
  // leaves the matrix closer to singular than a large one.
  for (int i = 0; i < n; ++i) m.At(i, i) += ridge;
  return m;
}

// One fit problem. The three vectors run in parallel, one entry per epoch, and no sigma may be
// zero because Fit divides by its square. The member at counts from times[0], not from zero: with
// times starting at 100, an at of 0.4 means 100.4.
struct TFitCase {
  std::vector<double> times, positions, sigmas;
  double at;
};

// The weighted least-squares polynomial of the given degree through the
// positions, composed of the helpers: coefficients = (Aᵀ·P·A)⁻¹·Aᵀ·P·l with
// rows (dt^d, ..., dt, 1), ascending powers in the polynomial.
bool Fit(const TFitCase& f, int degree, TPolynomial& fit) {
  const int n = static_cast<int>(f.times.size());
  TMatrix a(n, degree + 1), p(n, n), l(n, 1);
  for (int i = 0; i < n; ++i) {
    // Times are taken from the first epoch to keep the powers small. With raw times near 345600 s,
    // the fourth powers in a quadratic's normal matrix would reach about 1.4e22 beside a plain
    // count of epochs, and the inversion would lose its digits.
    const double dt = f.times[i] - f.times[0];
    double power = 1;
    // Filled from the last column backwards, so the constant term comes last: dt = 2 with degree 2
    // gives the row (4, 2, 1).
    for (int c = degree; c >= 0; --c, power *= dt) a.At(i, c) = power;
    p.At(i, i) = 1 / (f.sigmas[i] * f.sigmas[i]);
    l.At(i, 0) = f.positions[i];
  }
  const TMatrix at_p = TMatrix::Product(a.Transposed(), p);
  bool inverted = false;
  // A matrix that does not invert comes back unchanged, so the solution below is then meaningless
  // and only the returned flag tells.
  const TMatrix normal_inverse = TMatrix::Product(at_p, a).Inverse(&inverted);
  const TMatrix solution = TMatrix::Product(normal_inverse, TMatrix::Product(at_p, l));
  // Row 0 of the solution belongs to the highest power, while Add appends ascending terms, so the
  // rows are read from the bottom up. The caller must pass an empty polynomial, or the new terms
  // land above the old ones.
  for (int c = degree; c >= 0; --c) fit.Add(solution.At(c, 0));
  return inverted;
}

// Ascending powers; an empty polynomial has degree -1 and yields an empty vector.
std::vector<double> Coefficients(const TPolynomial& p) {
  std::vector<double> c;
  for (int i = 0; i <= p.Degree(); ++i) c.push_back(p.Coefficient(i));
  return c;
}

// Judges all the cases collected so far in one go. The check does not abort, so a test with two
// sets still has the second one judged after the first fails.
void Expect(const TJsonCases& cases) {
  const ::testing::AssertionResult verdict = NumpyAgrees(cases);
  EXPECT_TRUE(verdict);
  if (verdict) std::printf("%s", verdict.message());
}

TEST(HelpersAgainstNumpy, InversesProductsAndTransposes) {
  std::mt19937_64 random(20121031);
  TJsonCases cases;
  cases.Begin("inverse");
  std::vector<TMatrix> invertible = {RandomNormalMatrix(random, 1, 0.5)};
  // Six sizes with three ridges each; the ridge of 0.01 gives the hardest inversions of a size.
  for (int n = 2; n <= 7; ++n)
    for (double ridge : {0.01, 1.0, 100.0}) invertible.push_back(RandomNormalMatrix(random, n, ridge));
  // Normal matrices of quadratic fits over 1 s and 5 s epochs.
  for (double step : {1.0, 5.0}) {
    // Columns are dt², dt and 1 with unit weights. At 5 s steps the normal matrix runs from 61250
    // (the sum of dt⁴) down to 4 (the number of epochs), a spread of scales that the random
    // matrices do not have.
    TMatrix a(4, 3);
    for (int i = 0; i < 4; ++i) {
      const double dt = i * step;
      a.At(i, 0) = dt * dt;
      a.At(i, 1) = dt;
      a.At(i, 2) = 1;
    }
    invertible.push_back(TMatrix::Product(a.Transposed(), a));
  }
  for (const TMatrix& m : invertible) {
    bool inverted = false;
    const TMatrix inverse = m.Inverse(&inverted);
    EXPECT_TRUE(inverted);
    cases.Case();
    cases.Field("m", Rows(m));
    cases.Field("got", Rows(inverse));
    cases.End();
  }

  // Whatever the helper refuses, numpy must find singular or indefinite.
  cases.Begin("refused");
  std::vector<TMatrix> refused;
  for (int n = 2; n <= 5; ++n) {
    const TMatrix b = Random(random, n - 1, n, 2.0);  // rank n - 1
    refused.push_back(TMatrix::Product(b.Transposed(), b));
    TMatrix indefinite = RandomNormalMatrix(random, n, 1.0);
    // The diagonal of a positive definite matrix is positive, so negating one element while the
    // others stay positive makes the matrix indefinite for certain.
    indefinite.At(n - 1, n - 1) = -indefinite.At(n - 1, n - 1);
    refused.push_back(indefinite);
  }
  for (const TMatrix& m : refused) {
    bool inverted = true;
    (void)m.Inverse(&inverted);
    if (inverted) continue;  // numerically a rank deficit may survive as a tiny pivot
    cases.Case();
    cases.Field("m", Rows(m));
    cases.End();
  }

  cases.Begin("product");
  // Each triple is rows of A, the shared dimension, and columns of B. {1, 6, 1} is an inner
  // product and {6, 1, 6} an outer one, where mixed-up dimensions would show.
  for (const auto& [r, k, c] : {std::tuple{1, 1, 1}, {2, 3, 4}, {5, 2, 1}, {3, 3, 3}, {1, 6, 1}, {6, 1, 6}}) {
    const TMatrix a = Random(random, r, k, 10.0), b = Random(random, k, c, 0.1);
    cases.Case();
    cases.Field("a", Rows(a));
    cases.Field("b", Rows(b));
    cases.Field("got", Rows(TMatrix::Product(a, b)));
    cases.End();
  }
  cases.Begin("transpose");
  for (const auto& [r, c] : {std::pair{1, 1}, {1, 5}, {5, 1}, {3, 4}}) {
    const TMatrix m = Random(random, r, c, 100.0);
    cases.Case();
    cases.Field("m", Rows(m));
    cases.Field("got", Rows(m.Transposed()));
    cases.End();
  }
  Expect(cases);
}

TEST(HelpersAgainstNumpy, RareInversionOfPackedNormalMatrices) {
  // Normal matrices of a position and clock solution: rows (ex, ey, ez, 1)
  // of unit vectors towards satellites above the horizon.
  std::mt19937_64 random(3050);
  std::uniform_real_distribution<double> azimuth(0, 2 * M_PI), elevation(0.1, 1.5);
  TJsonCases cases;
  cases.Begin("packed_inverse");
  // Four unknowns need at least four directions; with fewer, the normal matrix would be singular.
  for (int satellites = 4; satellites <= 12; ++satellites) {
    // The lower triangle of a symmetric 4x4, diagonal included: 4 · 5 / 2 = 10 values. The
    // TSMatrix works on this array, so what is written through n shows up here.
    double packed[10] = {};
    TSMatrix n(packed, 4);
    for (int s = 0; s < satellites; ++s) {
      const double az = azimuth(random), el = elevation(random);
      const double row[4] = {std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el), 1};
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k <= j; ++k) n(j, k) += row[j] * row[k];
    }
    // The inversion overwrites the packed values in place, so the input is copied first for the
    // judge.
    const std::vector<double> before(packed, packed + 10);
    ASSERT_EQ(RareInversion(n, nullptr, 99), 0) << satellites << " satellites";
    cases.Case();
    cases.Field("n", 4.0);
    cases.Field("packed", before);
    cases.Field("got", std::vector<double>(packed, packed + 10));
    cases.End();
  }
  Expect(cases);
}

TEST(HelpersAgainstNumpy, PolynomialValuesAndDerivatives) {
  std::mt19937_64 random(1820);
  std::uniform_real_distribution<double> coefficient(-50, 50), x(-12, 12);
  // Two sets, because the loop below fills both kinds of case by turns and each set has a single
  // group open.
  TJsonCases values, derivatives;
  values.Begin("polyval");
  derivatives.Begin("polyder");
  // Degree -1 adds no term, so the empty polynomial and its derivative are judged as well.
  for (int degree = -1; degree <= 6; ++degree) {
    TPolynomial p;
    for (int i = 0; i <= degree; ++i) p.Add(coefficient(random));
    TPolynomial rate;
    p.Derivative(rate);
    derivatives.Case();
    derivatives.Field("c", Coefficients(p));
    derivatives.Field("got", Coefficients(rate));
    derivatives.End();
    // Zero leaves only the constant term, -1 alternates the signs, and 1e3 lets the highest power
    // dominate.
    for (double at : {0.0, 1.0, -1.0, 1.5, x(random), x(random), 1e3}) {
      values.Case();
      values.Field("c", Coefficients(p));
      values.Field("x", at);
      values.Field("got", p.Value(at));
      values.End();
    }
  }
  Expect(values);
  Expect(derivatives);
}

TEST(HelpersAgainstNumpy, WeightedQuadraticFitsOfKinematicEpochs) {
  // Earth-fixed baseline components of a moving rover (kilometres of
  // baseline, metres of motion) at the epochs around an event, with the
  // spread of each epoch's covariance as its weight.
  std::mt19937_64 random(759);
  std::uniform_real_distribution<double> noise(-0.02, 0.02), sigma(0.005, 0.05);
  std::vector<TFitCase> fits = {
      {{0, 1, 2}, {0, 1, 4}, {1, 1, 1}, 1.5},           // the worked example
      {{100, 101, 102}, {12.5, 13.1, 14.0}, {0.01, 0.02, 0.04}, 0.4},
  };
  // Three epochs determine a quadratic exactly, so their weights hardly matter to the result. Only
  // the rows with 4, 5 and 6 epochs leave residuals for the sigmas to distribute.
  for (const auto& [step, count] : {std::pair{1.0, 3}, {1.0, 5}, {0.2, 4}, {2.0, 6}, {5.0, 3}}) {
    TFitCase f;
    const double start = 345600 + 17 * step;
    for (int i = 0; i < count; ++i) {
      const double dt = i * step;
      f.times.push_back(start + dt);
      f.positions.push_back(-2415.37 + 1.8 * dt - 0.03 * dt * dt + noise(random));
      f.sigmas.push_back(sigma(random));
    }
    // Falls between the second and third epoch, off any node: a step of 5 s gives 6.85 s after the
    // start.
    f.at = step * 1.37;
    fits.push_back(f);
  }
  TJsonCases cases;
  cases.Begin("fit");
  for (const TFitCase& f : fits) {
    TPolynomial fit, rate;
    ASSERT_TRUE(Fit(f, 2, fit));
    fit.Derivative(rate);
    cases.Case();
    cases.Field("t", f.times);
    cases.Field("l", f.positions);
    cases.Field("s", f.sigmas);
    cases.Field("degree", 2.0);
    cases.Field("at", f.at);
    cases.Field("got", Coefficients(fit));
    cases.Field("value", fit.Value(f.at));
    cases.Field("rate", rate.Value(f.at));
    cases.End();
  }
  Expect(cases);
}

}  // namespace
