// `resultsprobe numeric`: the matrix and polynomial helpers on the cases
// read from standard input, one a line, each answered by a line that starts
// with the same word:
//   inverse N m11 m12 ... mNN        -> inverse ok|refused N*N elements
//   product R C a... R2 C2 b...      -> product R C elements
//   transpose R C m...               -> transpose C R elements
//   polyval K c0 ... c(K-1) x        -> polyval value       (ascending powers)
//   polyder K c0 ... c(K-1)          -> polyder K' d0 ... d(K'-1)
// Numbers are written with 17 significant digits; a line that does not
// parse is a failure (exit 1) naming its line number.
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>

#include "processing/results/events/matrix.h"
#include "processing/results/events/polynomial.h"
#include "tools/resultsprobe/probe_command.h"

namespace resultsprobe {

namespace {

constexpr int32_t kLargestSide = 64;

std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, " %.17g", value);
  return text;
}

bool ReadElements(std::istream& in, int32_t rows, int32_t columns, TMatrix* out) {
  if (rows < 0 || columns < 0 || rows > kLargestSide || columns > kLargestSide) return false;
  TMatrix m(rows, columns);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c)
      if (!(in >> m.At(r, c))) return false;
  *out = m;
  return true;
}

bool ReadMatrix(std::istream& in, TMatrix* out) {
  int32_t rows = 0, columns = 0;
  return in >> rows >> columns && ReadElements(in, rows, columns, out);
}

std::string Elements(const TMatrix& m) {
  std::string text;
  for (int32_t r = 0; r < m.Rows(); ++r)
    for (int32_t c = 0; c < m.Columns(); ++c) text += Number(m.At(r, c));
  return text;
}

bool ReadPolynomial(std::istream& in, TPolynomial* out) {
  int count = 0;
  if (!(in >> count) || count < 0 || count > kLargestSide) return false;
  for (int i = 0; i < count; ++i) {
    double c = 0;
    if (!(in >> c)) return false;
    out->Add(c);
  }
  return true;
}

// The answer to one case; none when the line does not parse.
std::optional<std::string> Answer(const std::string& text) {
  std::istringstream in(text);
  std::string kind;
  in >> kind;
  std::string answer = kind;
  if (kind == "inverse") {
    int32_t n = 0;
    TMatrix m(0, 0);
    if (!(in >> n) || !ReadElements(in, n, n, &m)) return std::nullopt;
    bool inverted = false;
    const TMatrix inverse = m.Inverse(&inverted);
    answer += inverted ? " ok " : " refused ";
    answer += std::to_string(n) + Elements(inverse);
  } else if (kind == "product") {
    TMatrix a(0, 0), b(0, 0);
    if (!ReadMatrix(in, &a) || !ReadMatrix(in, &b)) return std::nullopt;
    const TMatrix p = TMatrix::Product(a, b);
    answer.append(" ").append(std::to_string(p.Rows())).append(" ").append(std::to_string(p.Columns())).append(Elements(p));
  } else if (kind == "transpose") {
    TMatrix m(0, 0);
    if (!ReadMatrix(in, &m)) return std::nullopt;
    const TMatrix t = m.Transposed();
    answer.append(" ").append(std::to_string(t.Rows())).append(" ").append(std::to_string(t.Columns())).append(Elements(t));
  } else if (kind == "polyval") {
    TPolynomial p;
    double x = 0;
    if (!ReadPolynomial(in, &p) || !(in >> x)) return std::nullopt;
    answer += Number(p.Value(x));
  } else if (kind == "polyder") {
    TPolynomial p, d;
    if (!ReadPolynomial(in, &p)) return std::nullopt;
    p.Derivative(d);
    answer.append(" ").append(std::to_string(d.Degree() + 1));
    for (int i = 0; i <= d.Degree(); ++i) answer += Number(d.Coefficient(i));
  } else {
    return std::nullopt;
  }
  std::string rest;
  if (in >> rest) return std::nullopt;  // more numbers than the case takes
  return answer;
}

}  // namespace

int NumericCommand(const ProbeArguments&, std::ostream& out, std::ostream& err) {
  std::string text;
  for (int number = 1; std::getline(std::cin, text); ++number) {
    if (text.find_first_not_of(" \t\r") == std::string::npos || text[0] == '#') continue;
    const auto answer = Answer(text);
    if (!answer) {
      err << "resultsprobe: numeric: line " << number << " does not parse: " << text << "\n";
      return kProbeFailed;
    }
    out << *answer << "\n";
  }
  return kProbeDone;
}

}  // namespace resultsprobe
