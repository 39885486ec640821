// Small linear algebra of adjustments: a 3-vector, a 3 by 3 matrix and a
// symmetric 3 by 3 covariance.
#pragma once

#include <array>

class triad {
 public:
  triad() = default;
  triad(double x, double y, double z) : v_{x, y, z} {}
  double& operator[](int i) { return v_[i]; }
  double operator[](int i) const { return v_[i]; }
  triad operator+(const triad& o) const { return {v_[0] + o[0], v_[1] + o[1], v_[2] + o[2]}; }
  triad operator-(const triad& o) const { return {v_[0] - o[0], v_[1] - o[1], v_[2] - o[2]}; }
  triad operator*(double s) const { return {v_[0] * s, v_[1] * s, v_[2] * s}; }
  double Dot(const triad& o) const { return v_[0] * o[0] + v_[1] * o[1] + v_[2] * o[2]; }
  triad VectorProduct(const triad& o) const;
  double Norm() const;

 private:
  std::array<double, 3> v_{};
};

// A point (WGS84 X, Y, Z) as adjustments handle it: positions and the
// differences between them take the same operations as any 3-vector.
using TAbstractPoint3 = triad;

// The six values of a symmetric 3 by 3 matrix, lower triangle row by row:
// xx, xy, yy, xz, yz, zz.
class covar {
 public:
  explicit covar(int zero = 0);
  covar(double xx, double xy, double yy, double xz, double yz, double zz) : c_{xx, xy, yy, xz, yz, zz} {}
  // The packed position of element (row, column), either triangle.
  static int LinearIndex(int row, int column);
  double operator()(int row, int column) const { return c_[LinearIndex(row, column)]; }
  double& operator[](int packed) { return c_[packed]; }
  double operator[](int packed) const { return c_[packed]; }
  covar operator+(const covar& o) const;

 private:
  std::array<double, 6> c_{};
};

class matr3_3 {
 public:
  matr3_3() = default;
  // mode 't' makes the transpose of m, mode -1 its inverse (the zero matrix
  // when m is singular); any other mode copies m.
  matr3_3(const matr3_3& m, int mode);
  matr3_3(const matr3_3&) = default;
  matr3_3& operator=(const matr3_3&) = default;
  double& operator()(int row, int column) { return m_[row][column]; }
  double operator()(int row, int column) const { return m_[row][column]; }
  matr3_3 operator*(const matr3_3& o) const;
  triad operator*(const triad& v) const;
  // M·C·Mᵀ: the covariance carried through this matrix.
  covar operator&&(const covar& c) const;
  covar operator&(const covar& c) const { return *this && c; }
  double Determinant() const;

 private:
  std::array<std::array<double, 3>, 3> m_{};
};

// Inverts a packed symmetric matrix in place; negative (and the matrix left
// unchanged) when it cannot be inverted.
int InvertSMatr3(covar& c);

// A symmetric matrix over the caller's buffer of its lower triangle, row by
// row ((0,0), (1,0), (1,1), (2,0), ...): size·(size + 1)/2 doubles that the
// caller owns and that must outlive the view.
class TSMatrix {
 public:
  TSMatrix(double* packed, int size) : packed_(packed), size_(size) {}
  int Size() const { return size_; }
  double* Data() { return packed_; }
  // Element (row, column) from either triangle.
  double& operator()(int row, int column) { return packed_[PackedIndex(row, column)]; }
  double operator()(int row, int column) const { return packed_[PackedIndex(row, column)]; }
  static int PackedIndex(int row, int column);

 private:
  double* packed_;
  int size_;
};

// Inverts a symmetric positive definite matrix in place through its L·D·Lᵀ
// factors, without square roots. A pivot that has lost all but `digits`
// decimal digits of its diagonal element, or all that rounding leaves, counts
// as zero: the matrix is then singular (or not positive definite) for the
// purpose of an adjustment. Answers 0 on success, otherwise the 1-based row of
// the pivot that failed (1 for a matrix without rows, size + 1 when the
// inverse does not fit in doubles), and the buffer keeps its values.
// `determinant`, when given, receives the product of the pivots on success.
int RareInversion(TSMatrix& matrix, double* determinant = nullptr, int digits = 99);

// The factorisation and inversion behind RareInversion with the pivot rule
// given by the caller: a pivot must be at least `min_pivot` and greater than
// `min_relative_pivot` times its diagonal element. Same answers.
int InvertPackedSymmetric(double* packed, int size, double min_pivot, double min_relative_pivot,
                          double* determinant = nullptr);

// product (rows x columns) := left (rows x inner) times right (inner x
// columns), all row by row; `product` must not overlap the factors. The
// arc writers turn a local offset (1 x 2) by a 2 x 2 rotation with it.
void MatrixProduct(const double* left, const double* right, double* product, int rows, int inner, int columns);
