// A small dense matrix for least-squares fits whose shapes the caller builds
// itself: a plain value without error reporting, except that an inversion
// tells whether it took place.
#pragma once

#include <cstdint>
#include <vector>

class TMatrix {
 public:
  // All elements 0; a negative count of rows or columns is taken as 0.
  TMatrix(int32_t rows, int32_t columns);
  TMatrix(const TMatrix&) = default;
  TMatrix& operator=(const TMatrix& other) { return Assign(other); }
  // Takes the other's shape and elements.
  TMatrix& Assign(const TMatrix& other);

  int32_t Rows() const { return rows_; }
  int32_t Columns() const { return columns_; }
  // An index outside the matrix yields the first element (of an empty matrix,
  // a spare value that no other element shares), never memory outside it.
  double& At(int32_t row, int32_t column);
  double At(int32_t row, int32_t column) const;

  TMatrix Transposed() const;
  // A.rows × B.columns with P(i, j) = Σ A(i, k)·B(k, j) over k < A.columns.
  // The shapes are not checked: an element B lacks reads as At does.
  static TMatrix Product(const TMatrix& a, const TMatrix& b);
  // The inverse of a symmetric positive definite matrix (its lower triangle is
  // read). A matrix that is not square, or does not invert, comes back as an
  // unchanged copy; `inverted`, when given, tells which happened.
  TMatrix Inverse(bool* inverted = nullptr) const;

 private:
  bool Inside(int32_t row, int32_t column) const;

  int32_t rows_ = 0;
  int32_t columns_ = 0;
  std::vector<double> elements_;  // row by row
  double spare_ = 0;
};

// Inverts in place the symmetric positive definite n × n matrix given row by
// row (its lower triangle is read) and makes the result symmetric. A pivot
// below the smallest normal float ends it: the answer is then the 1-based row
// of that pivot (1 when n is not positive, n + 1 when the inverse does not fit
// in doubles) and the elements keep their values; 0 on success.
int InvertSymmetric(double* elements, int n);
