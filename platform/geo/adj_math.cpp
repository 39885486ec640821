#include "platform/geo/adj_math.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

triad triad::VectorProduct(const triad& o) const {
  return {v_[1] * o[2] - v_[2] * o[1], v_[2] * o[0] - v_[0] * o[2], v_[0] * o[1] - v_[1] * o[0]};
}

double triad::Norm() const { return std::sqrt(Dot(*this)); }

covar::covar(int) {}

int covar::LinearIndex(int row, int column) {
  if (row < column) std::swap(row, column);
  return row * (row + 1) / 2 + column;
}

covar covar::operator+(const covar& o) const {
  covar sum;
  for (int i = 0; i < 6; ++i) sum.c_[i] = c_[i] + o.c_[i];
  return sum;
}

matr3_3::matr3_3(const matr3_3& m, int mode) {
  if (mode == 't') {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m_[r][c] = m.m_[c][r];
    return;
  }
  if (mode != -1) {
    m_ = m.m_;
    return;
  }
  const double det = m.Determinant();
  double scale = 0;
  for (const auto& row : m.m_)
    for (double v : row) scale = std::fmax(scale, std::fabs(v));
  // Relative to the size of the entries, so that a matrix of small numbers is
  // not taken for a singular one.
  if (scale == 0 || std::fabs(det) <= 1e-14 * scale * scale * scale) return;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      m_[r][c] = (m.m_[r1][c1] * m.m_[r2][c2] - m.m_[r1][c2] * m.m_[r2][c1]) / det;
    }
  }
}

matr3_3 matr3_3::operator*(const matr3_3& o) const {
  matr3_3 p;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) p.m_[r][c] += m_[r][k] * o.m_[k][c];
  return p;
}

triad matr3_3::operator*(const triad& v) const {
  triad p;
  for (int r = 0; r < 3; ++r) p[r] = m_[r][0] * v[0] + m_[r][1] * v[1] + m_[r][2] * v[2];
  return p;
}

covar matr3_3::operator&&(const covar& c) const {
  // (M·C) first, then each lower-triangle element of (M·C)·Mᵀ.
  double mc[3][3] = {};
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 3; ++col)
      for (int k = 0; k < 3; ++k) mc[r][col] += m_[r][k] * c(k, col);
  covar out;
  for (int r = 0; r < 3; ++r) {
    for (int col = 0; col <= r; ++col) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += mc[r][k] * m_[col][k];
      out[covar::LinearIndex(r, col)] = v;
    }
  }
  return out;
}

double matr3_3::Determinant() const {
  return m_[0][0] * (m_[1][1] * m_[2][2] - m_[1][2] * m_[2][1]) -
         m_[0][1] * (m_[1][0] * m_[2][2] - m_[1][2] * m_[2][0]) +
         m_[0][2] * (m_[1][0] * m_[2][1] - m_[1][1] * m_[2][0]);
}

int InvertSMatr3(covar& c) {
  matr3_3 full;
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 3; ++col) full(r, col) = c(r, col);
  matr3_3 inverse(full, -1);
  bool any = false;
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 3; ++col) any = any || inverse(r, col) != 0;
  if (!any) return -1;
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col <= r; ++col) c[covar::LinearIndex(r, col)] = inverse(r, col);
  return 0;
}

int TSMatrix::PackedIndex(int row, int column) { return covar::LinearIndex(row, column); }

int InvertPackedSymmetric(double* packed, int size, double min_pivot, double min_relative_pivot,
                          double* determinant) {
  if (size <= 0) return 1;
  // Worked on a copy, so that a failure leaves the caller's values as they were.
  std::vector<double> w(packed, packed + static_cast<size_t>(size) * (size + 1) / 2);
  TSMatrix a(w.data(), size);
  std::vector<double> scaled(size);  // L(j, k)·D(k) of the row being reduced
  double product = 1;

  // A = L·D·Lᵀ column by column; L below the diagonal, 1/D on it.
  for (int j = 0; j < size; ++j) {
    double pivot = a(j, j);
    for (int k = 0; k < j; ++k) {
      scaled[k] = a(j, k) / a(k, k);
      pivot -= scaled[k] * a(j, k);
    }
    // Written so that a NaN pivot fails too.
    if (!(pivot >= min_pivot && pivot > min_relative_pivot * std::fabs(a(j, j)))) return j + 1;
    product *= pivot;
    a(j, j) = 1 / pivot;
    for (int i = j + 1; i < size; ++i) {
      double s = a(i, j);
      for (int k = 0; k < j; ++k) s -= a(i, k) * scaled[k];
      a(i, j) = s * a(j, j);
    }
  }
  // L⁻¹ in place of L (unit lower triangular): column by column, the entries
  // of a column from the top, each using those above it.
  for (int j = 0; j < size; ++j) {
    for (int i = j + 1; i < size; ++i) {
      double s = a(i, j);
      for (int k = j + 1; k < i; ++k) s += a(i, k) * a(k, j);
      a(i, j) = -s;
    }
  }
  // A⁻¹ = L⁻ᵀ·D⁻¹·L⁻¹. The packed view has one triangle only, so the result
  // goes to a second buffer.
  std::vector<double> inverse(w.size());
  for (int j = 0; j < size; ++j) {
    for (int i = 0; i <= j; ++i) {
      double s = 0;
      for (int k = j; k < size; ++k) {
        const double m_ki = k == i ? 1.0 : a(k, i);
        const double m_kj = k == j ? 1.0 : a(k, j);
        s += m_ki * a(k, k) * m_kj;
      }
      if (!std::isfinite(s)) return size + 1;
      inverse[TSMatrix::PackedIndex(i, j)] = s;
    }
  }
  std::copy(inverse.begin(), inverse.end(), packed);
  if (determinant != nullptr) *determinant = product;
  return 0;
}

int RareInversion(TSMatrix& matrix, double* determinant, int digits) {
  // What rounding leaves of a pivot after its row's reduction: below this
  // share of the diagonal element it is noise, whatever `digits` allows.
  constexpr double kRounding = 64 * std::numeric_limits<double>::epsilon();
  const double allowed = digits >= 0 && digits < 300 ? std::pow(10.0, -digits) : 0.0;
  return InvertPackedSymmetric(matrix.Data(), matrix.Size(), std::numeric_limits<double>::min(),
                               std::fmax(allowed, kRounding), determinant);
}

void MatrixProduct(const double* left, const double* right, double* product, int rows, int inner, int columns) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      double sum = 0;
      for (int k = 0; k < inner; ++k) sum += left[r * inner + k] * right[k * columns + c];
      product[r * columns + c] = sum;
    }
}
