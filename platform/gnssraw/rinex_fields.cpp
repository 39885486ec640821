#include "platform/gnssraw/rinex_fields.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace kv::gnssraw {

std::vector<TextLine> SplitLines(std::string_view text, uint32_t& overlongLine) {
  std::vector<TextLine> lines;
  overlongLine = 0;
  uint32_t number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++number;
    if (line.size() > kMaxLineLength) {
      overlongLine = number;
      return {};
    }
    lines.push_back({line, number});
    start = end + 1;
  }
  return lines;
}

std::string_view Field(std::string_view line, std::size_t from, std::size_t width) {
  if (from >= line.size()) return {};
  return line.substr(from, width);
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsBlank(std::string_view text) { return Trim(text).empty(); }

std::string_view HeaderLabel(std::string_view line) { return Trim(Field(line, 60, 20)); }

std::optional<int64_t> ParseScaled(std::string_view field, int decimals) {
  field = Trim(field);
  if (field.empty()) return std::nullopt;
  bool negative = false;
  if (field.front() == '-' || field.front() == '+') {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  int64_t value = 0;
  int digits = 0, fraction = -1;
  for (char c : field) {
    if (c == '.') {
      if (fraction >= 0) return std::nullopt;
      fraction = 0;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    if (fraction >= 0 && ++fraction > decimals) return std::nullopt;
    if (++digits > 18) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (digits == 0) return std::nullopt;
  for (int i = fraction < 0 ? 0 : fraction; i < decimals; ++i) {
    if (value > std::numeric_limits<int64_t>::max() / 10) return std::nullopt;
    value *= 10;
  }
  return negative ? -value : value;
}

std::optional<int64_t> ParseInteger(std::string_view field) {
  if (field.find('.') != std::string_view::npos) return std::nullopt;
  return ParseScaled(field, 0);
}

std::optional<double> ParseReal(std::string_view field) {
  field = Trim(field);
  if (field.empty() || field.size() > 40) return std::nullopt;
  char buffer[48];
  std::size_t n = 0;
  for (char c : field) {
    if (c == 'D' || c == 'd') c = 'E';
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'E' || c == 'e')) return std::nullopt;
    // Fortran drops the exponent letter when the exponent needs three
    // digits ("0.499063314480-269"): a sign after a digit starts one.
    const bool bare_exponent = (c == '-' || c == '+') && n > 0 &&
                               ((buffer[n - 1] >= '0' && buffer[n - 1] <= '9') || buffer[n - 1] == '.');
    if (bare_exponent) {
      if (n + 2 >= sizeof buffer) return std::nullopt;
      buffer[n++] = 'E';
    }
    buffer[n++] = c;
  }
  buffer[n] = 0;
  char* end = nullptr;
  const double value = std::strtod(buffer, &end);
  if (end != buffer + n || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string FormatScaled(int64_t value, int decimals, int width) {
  const bool negative = value < 0;
  // The magnitude as an unsigned number: INT64_MIN has no positive twin.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  if (digits.size() <= static_cast<std::size_t>(decimals)) digits.insert(0, decimals + 1 - digits.size(), '0');
  std::string text;
  if (negative) text += '-';
  text.append(digits, 0, digits.size() - decimals);
  if (decimals > 0) {
    text += '.';
    text.append(digits, digits.size() - decimals, std::string::npos);
  }
  if (text.size() > static_cast<std::size_t>(width)) return {};
  std::string out(width - text.size(), ' ');
  out += text;
  return out;
}

std::string FormatFortranD(double value, int width, int precision) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%*.*E", width, precision, value);
  std::string text = buffer;
  for (char& c : text)
    if (c == 'E') c = 'D';
  // Three-digit exponents do not fit the column; such values are not
  // broadcast orbit values, so they are written as zero rather than shifting
  // every later column.
  if (text.size() > static_cast<std::size_t>(width)) return FormatFortranD(0.0, width, precision);
  return text;
}

std::string Pad(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string HeaderLine(std::string_view content, std::string_view label) { return Pad(content, 60) + std::string(label); }

}  // namespace kv::gnssraw
