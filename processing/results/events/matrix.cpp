/*
 * Stores matrices row by row and supplies the transpose, product and inverse that a least-squares
 * solution needs. Inverse copies the matrix and lets InvertSymmetric work on that copy, which in
 * turn goes through packed triangular storage and writes back only on success.
 */
#include "processing/results/events/matrix.h"

#include <algorithm>

#include "platform/geo/adj_math.h"

// The members are initialised in declaration order, so the element count uses the row and column
// counts already clamped to 0.
TMatrix::TMatrix(int32_t rows, int32_t columns)
    : rows_(std::max<int32_t>(rows, 0)),
      columns_(std::max<int32_t>(columns, 0)),
      elements_(static_cast<size_t>(rows_) * static_cast<size_t>(columns_), 0.0) {}

TMatrix& TMatrix::Assign(const TMatrix& other) {
  if (this == &other) return *this;
  rows_ = other.rows_;
  columns_ = other.columns_;
  elements_ = other.elements_;  // reallocates only when the count differs
  return *this;
}

bool TMatrix::Inside(int32_t row, int32_t column) const {
  return row >= 0 && row < rows_ && column >= 0 && column < columns_;
}

double& TMatrix::At(int32_t row, int32_t column) {
  // Resetting the spare on each call keeps an earlier write to it from being read back.
  if (elements_.empty()) return spare_ = 0;
  if (!Inside(row, column)) return elements_[0];
  return elements_[static_cast<size_t>(row) * columns_ + column];
}

double TMatrix::At(int32_t row, int32_t column) const {
  if (elements_.empty()) return 0;
  if (!Inside(row, column)) return elements_[0];
  return elements_[static_cast<size_t>(row) * columns_ + column];
}

TMatrix TMatrix::Transposed() const {
  TMatrix t(columns_, rows_);
  for (int32_t r = 0; r < rows_; ++r)
    for (int32_t c = 0; c < columns_; ++c) t.At(c, r) = At(r, c);
  return t;
}

TMatrix TMatrix::Product(const TMatrix& a, const TMatrix& b) {
  TMatrix p(a.rows_, b.columns_);
  for (int32_t i = 0; i < a.rows_; ++i) {
    for (int32_t j = 0; j < b.columns_; ++j) {
      double sum = 0;
      for (int32_t k = 0; k < a.columns_; ++k) sum += a.At(i, k) * b.At(k, j);
      p.At(i, j) = sum;
    }
  }
  return p;
}

TMatrix TMatrix::Inverse(bool* inverted) const {
  TMatrix result(*this);
  // The square test must come first, because InvertSymmetric reads rows_ × rows_ elements. An
  // empty matrix counts as not inverted.
  const bool done = rows_ == columns_ && InvertSymmetric(result.elements_.data(), rows_) == 0;
  if (inverted != nullptr) *inverted = done;
  return result;
}

int InvertSymmetric(double* elements, int n) {
  // The smallest normal single-precision value: a pivot below it (negative
  // ones included) means the matrix is singular or not positive definite.
  constexpr double kSmallestPivot = 1.1754944e-38;
  if (n <= 0) return 1;
  // One triangle with its diagonal: n = 3 needs 6 values.
  std::vector<double> packed(static_cast<size_t>(n) * (n + 1) / 2);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c <= r; ++c) packed[TSMatrix::PackedIndex(r, c)] = elements[r * n + c];
  // Working on the packed copy leaves the caller's elements untouched when this fails.
  const int failed = InvertPackedSymmetric(packed.data(), n, kSmallestPivot, 0.0);
  if (failed != 0) return failed;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) elements[r * n + c] = packed[TSMatrix::PackedIndex(r, c)];
  return 0;
}
