/*
 * Checks, writes and reads numbers as text, with the decimal separator either passed in or taken
 * from GetDecimalSeparator. Writing gets bare digits and a point position from FixedDigits, then
 * does padding, separator, trimming and sign on that string. Reading turns each accepted separator
 * into '.' and parses in a private C locale. The checks judge only characters and their order and
 * convert nothing, so a text that passes may still hold no number.
 */
#include "framework/numbers/number_text.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/numbers/number_locale.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The digits of |value| rounded to `decimals` places and where the decimal
// point falls among them, as the fixed-point conversion gives them.
// fcvt_r, not fcvt: these helpers run on worker threads too.
bool FixedDigits(double value, int decimals, YString& digits, int& point) {
  // Beyond this no double has a digit to show; it bounds the buffer.
  decimals = std::clamp(decimals, -340, 340);
  // The largest double has 309 digits before the point, which the 340 covers; the rest holds the
  // decimals and the terminating null.
  std::vector<char> buffer(static_cast<size_t>(340 + std::max(decimals, 0) + 2));
  int negative = 0;
  if (fcvt_r(value, decimals, &point, &negative, buffer.data(), buffer.size()) != 0) return false;
  digits = buffer.data();
  return true;
}

// A C locale of our own for reading numbers; the process locale stays as
// the host set it.
locale_t NumberReadingLocale() {
  // Made once, on the first call, and kept for the whole run. If newlocale fails, the null stays
  // too and ParseDouble returns 0 from then on.
  static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

bool CheckRealNumberText(std::string_view text, bool allow_negative, bool allow_exponent) {
  return CheckRealNumberText(text, allow_negative, allow_exponent, GetDecimalSeparator());
}

bool CheckRealNumberText(std::string_view text, bool allow_negative, bool allow_exponent,
                         std::string_view decimal_separator) {
  size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  int separators = 0;
  // Characters since the start of the number or of its exponent, leading blanks left out. A sign
  // is accepted only while this is 0.
  int counted = 0;
  int exponents = 0;
  while (at < text.size()) {
    const char c = text[at];
    size_t step = 1;
    const bool user_separator = !decimal_separator.empty() && text.substr(at).starts_with(decimal_separator);
    if (c == '.' || c == ',' || user_separator) {
      if (separators > 0 || exponents > 0) return false;
      ++separators;
      ++counted;
      // A longer separator is stepped over whole; the second ':' of "::" would otherwise be
      // rejected as an unknown character.
      if (user_separator && c != '.' && c != ',') step = decimal_separator.size();
    } else if (c == '-') {
      if (counted > 0) return false;
      if (exponents == 0 && !allow_negative) return false;
      ++counted;
    } else if (c == '+') {
      if (counted > 0) return false;
      ++counted;
    } else if (c == 'e' || c == 'E') {
      if (exponents > 0 || !allow_exponent) return false;
      ++exponents;
      // The exponent may have a sign of its own: in "1e-5" the count is back at 0 when the '-'
      // comes.
      counted = 0;
    } else if (IsDigit(c) || IsBlank(c)) {
      ++counted;
    } else {
      return false;
    }
    at += step;
  }
  return true;
}

bool IsRealNumberText(std::string_view text, bool allow_negative) {
  return CheckRealNumberText(text, allow_negative, true) && std::any_of(text.begin(), text.end(), IsDigit);
}

bool IsIntegerText(const char* text, bool allow_negative) {
  if (text == nullptr) return false;
  while (IsBlank(*text)) ++text;
  for (const char* p = text; *p != '\0'; ++p) {
    if (IsDigit(*p)) continue;
    // `text` is already past the blanks, so " -4" passes and "4-2" fails.
    if (*p == '-' && p == text && allow_negative) continue;
    return false;
  }
  return true;
}

YString FormatFixed(double value, int decimals, std::string_view separator, bool trim_zeros) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  YString text;
  int point = 0;
  if (!FixedDigits(std::fabs(value), decimals, text, point)) return "0";
  // Taken before the separator goes in, which would count as a non-zero character. It keeps -0.004
  // at two places from becoming "-0.00".
  const bool all_zeros = text.find_first_not_of('0') == YString::npos;
  // A negative point counts zeros missing after the decimal point: 0.05 at three places comes as
  // "50" with point -1 and becomes "050" with point 0, then "0.050".
  if (point < 0) {
    text.insert(0, static_cast<size_t>(-point), '0');
    point = 0;
  }
  const auto point_at = static_cast<size_t>(point);
  if (point_at < text.size()) {
    if (decimals >= 0 && text.size() - point_at > static_cast<size_t>(decimals))
      text.resize(point_at + static_cast<size_t>(decimals));
    text.insert(point_at, separator);
    // Trimming happens only where a fraction exists, so the zeros of "100" stay.
    if (trim_zeros) {
      while (!text.empty() && text.back() == '0') text.pop_back();
      if (!separator.empty() && text.ends_with(separator)) text.resize(text.size() - separator.size());
    }
  }
  if (text.empty() || point == 0) text.insert(0, 1, '0');
  if (value < 0 && !all_zeros) text.insert(0, 1, '-');
  return text;
}

YString FormatDouble(double value, int decimals, bool trim_zeros) {
  return FormatFixed(value, decimals, GetDecimalSeparator(), trim_zeros);
}

double ParseDouble(std::string_view text) { return ParseDouble(text, GetDecimalSeparator()); }

double ParseDouble(std::string_view text, std::string_view decimal_separator) {
  YString plain;
  plain.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    if (!decimal_separator.empty() && text.substr(at).starts_with(decimal_separator)) {
      plain += '.';
      at += decimal_separator.size();
    } else {
      plain += text[at] == ',' ? '.' : text[at];
      ++at;
    }
  }
  const locale_t locale = NumberReadingLocale();
  if (locale == static_cast<locale_t>(nullptr)) return 0;
  // Reading stops at the first character that does not fit, so trailing text is ignored.
  return strtod_l(plain.c_str(), nullptr, locale);
}

double AddRoundingHalf(double value, int decimals) {
  // For two decimals this is 0.5 * 0.01 = 0.005, so 1 becomes 1.005.
  const double half = 0.5 * IntPower(0.1, decimals);
  return value > 0 ? value + half : value - half;
}

double IntPower(double x, int32_t n) {
  // Unsigned, so that the lowest int32_t has a magnitude too.
  uint32_t rest = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  double result = 1;
  // Each bit of n decides whether the current square joins the result: for 3 to the 5th, bits 1
  // and 4 give 3 * 81 = 243.
  while (rest != 0) {
    if (rest & 1u) result *= x;
    rest >>= 1;
    x *= x;
  }
  return n < 0 ? 1 / result : result;
}

YString FormatHexBytes(const void* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  YString text;
  if (bytes == nullptr) return text;
  // Unsigned bytes keep the shifted value within 0 to 15, the valid indexes of kDigits.
  const auto* in = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += kDigits[in[i] >> 4];
    text += kDigits[in[i] & 0x0F];
  }
  return text;
}
