// A polynomial by its coefficients in ascending powers, as a least-squares
// fit of positions over time leaves it.
#pragma once

#include <vector>

class TPolynomial {
 public:
  bool IsEmpty() const { return coefficients_.empty(); }
  // Appends the coefficient of the next higher power.
  void Add(double coefficient) { coefficients_.push_back(coefficient); }
  // The coefficient of x^i; 0 for a power the polynomial does not have.
  double Coefficient(int i) const;
  // The number of coefficients less one (-1 when there are none).
  int Degree() const { return static_cast<int>(coefficients_.size()) - 1; }
  // Σ c_i·x^i from the constant upward; 0 without coefficients.
  double Value(double x) const;
  // Replaces `result` by the derivative: the constant 0 for an empty
  // polynomial, no coefficients for a constant one (which evaluates to 0).
  void Derivative(TPolynomial& result) const;

 private:
  std::vector<double> coefficients_;
};
