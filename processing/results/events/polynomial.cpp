#include "processing/results/events/polynomial.h"

#include <cstddef>

double TPolynomial::Coefficient(int i) const {
  return i >= 0 && i < static_cast<int>(coefficients_.size()) ? coefficients_[i] : 0.0;
}

double TPolynomial::Value(double x) const {
  double sum = 0, power = 1;
  for (double c : coefficients_) {
    // A zero coefficient adds nothing, even where the power has overflowed.
    if (c != 0) sum += c * power;
    power *= x;
  }
  return sum;
}

void TPolynomial::Derivative(TPolynomial& result) const {
  TPolynomial derivative;  // apart, so that a polynomial may be its own result
  if (IsEmpty()) derivative.Add(0);
  for (std::size_t i = 1; i < coefficients_.size(); ++i) derivative.Add(static_cast<double>(i) * coefficients_[i]);
  result = derivative;
}
