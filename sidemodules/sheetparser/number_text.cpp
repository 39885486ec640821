/*
 * Cuts runs of allowed characters out of a line's text and converts each run as a whole. The plain
 * reader and the angle reader share the same steps: skip blanks, find where the run ends, convert
 * it with from_chars and check for a digit. A failed read still returns its value, decimals and
 * end offset, so valid alone tells whether the value can be relied on. No state is kept between
 * calls.
 */
#include "sidemodules/sheetparser/number_text.h"

#include <charconv>
#include <cstdlib>

namespace sheetparser {
namespace {

constexpr std::string_view kPlainChars = "+-.0123456789";
constexpr std::string_view kIntegerChars = "-+0123456789";
constexpr std::string_view kSecondsChars = ".0123456789";

size_t SkipBlanks(std::string_view text, size_t pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  return pos;
}

size_t RunEnd(std::string_view text, size_t pos, std::string_view chars) {
  while (pos < text.size() && chars.find(text[pos]) != std::string_view::npos) ++pos;
  return pos;
}

bool HasDigit(std::string_view run) {
  return run.find_first_of("0123456789") != std::string_view::npos;
}

// Counts by position: "12.50" has 5 characters and its dot at 2, so 5 - 2 - 1 = 2 decimals. "12."
// and "12" both give 0.
int DecimalsOf(std::string_view run) {
  size_t dot = run.find('.');
  if (dot == std::string_view::npos) return 0;
  return static_cast<int>(run.size() - dot - 1);
}

// Reads the whole run as a number; a leading "+" is allowed. Answers false
// when the run is not one number (then value holds what its start gave).
bool ParseRun(std::string_view run, double& value) {
  value = 0.0;
  // from_chars accepts a leading minus but no leading plus, so "+5" would fail if the sign stayed.
  if (!run.empty() && run.front() == '+') run.remove_prefix(1);
  if (run.empty()) return false;
  auto [ptr, ec] = std::from_chars(run.data(), run.data() + run.size(), value);
  if (ec != std::errc()) {
    value = 0.0;
    return false;
  }
  // "1.2.3" converts up to the second dot and leaves 1.2 in value, but ptr stops short of the end
  // and the answer is false.
  return ptr == run.data() + run.size();
}

}  // namespace

NumberText ReadPlainNumber(std::string_view text) {
  NumberText result;
  size_t begin = SkipBlanks(text, 0);
  size_t end = RunEnd(text, begin, kPlainChars);
  std::string_view run = text.substr(begin, end - begin);
  result.valid = ParseRun(run, result.value) && HasDigit(run);
  result.decimals = DecimalsOf(run);
  result.end = end;
  return result;
}

NumberText ReadDmsAngle(std::string_view text) {
  NumberText result;
  bool well_formed = true;

  size_t pos = SkipBlanks(text, 0);
  size_t end = RunEnd(text, pos, kIntegerChars);
  std::string_view degrees_run = text.substr(pos, end - pos);
  double degrees = 0.0;
  well_formed &= ParseRun(degrees_run, degrees) && HasDigit(degrees_run);
  // The sign is taken from the text because zero degrees cannot carry it through the sum: "-0 30
  // 00" must become minus half a degree.
  const bool negative = !degrees_run.empty() && degrees_run.front() == '-';
  degrees = std::abs(degrees);

  // Only blanks may stand between the parts; anything else would take the
  // minutes or seconds from another field of the line.
  pos = end;
  // A decimal point after the degrees, as in "39.5 08 00", is not an integer character, so it is
  // stepped over here and makes the angle invalid.
  while (pos < text.size() && kIntegerChars.find(text[pos]) == std::string_view::npos) {
    if (text[pos] != ' ') well_formed = false;
    ++pos;
  }
  end = RunEnd(text, pos, kIntegerChars);
  std::string_view minutes_run = text.substr(pos, end - pos);
  double minutes = 0.0;
  well_formed &= ParseRun(minutes_run, minutes) && HasDigit(minutes_run);
  // The sign belongs to the degrees alone.
  well_formed &= minutes_run.find_first_of("+-") == std::string_view::npos;

  pos = end;
  // A sign is not among the seconds characters, so "39 08 -5" is marked malformed while the minus
  // is skipped.
  while (pos < text.size() && kSecondsChars.find(text[pos]) == std::string_view::npos) {
    if (text[pos] != ' ') well_formed = false;
    ++pos;
  }
  end = RunEnd(text, pos, kSecondsChars);
  std::string_view seconds_run = text.substr(pos, end - pos);
  double seconds = 0.0;
  well_formed &= ParseRun(seconds_run, seconds) && HasDigit(seconds_run);

  const double sign = negative ? -1.0 : 1.0;
  // "39 08 00.29976" gives 39 + 0.133333 + 0.000083 degrees, about 0.68301 radians.
  result.value = sign * (degrees + minutes / 60.0 + seconds / 3600.0) * kRadiansPerDegree;
  result.decimals = DecimalsOf(seconds_run);
  result.end = end;
  result.valid = well_formed;
  return result;
}

double PrecisionOfDecimals(int decimals) {
  // Three decimals take 5 through 0.5 and 0.05 to 0.005. The repeated product is not exact, so
  // compare it with a tolerance.
  double precision = 5.0;
  for (int i = 0; i < decimals; ++i) precision *= 0.1;
  return precision;
}

}  // namespace sheetparser
