#include "framework/numbers/angle_text.h"

#include <cmath>

#include "framework/numbers/number_locale.h"
#include "framework/numbers/number_text.h"

YString FormatDmsText(double seconds_of_arc, std::string_view degree_symbol, std::string_view minute_symbol,
                      std::string_view second_symbol, std::string_view separator, bool show_sign, int decimals) {
  const DmsParts parts = SplitSeconds(seconds_of_arc, decimals);
  const YString seconds = FormatFixed(parts.seconds, decimals, separator, false);
  const bool shows_non_zero =
      parts.degrees != 0 || parts.minutes != 0 || seconds.find_first_of("123456789") != YString::npos;
  YString text;
  if (show_sign && parts.negative && shows_non_zero) text += '-';
  text += std::to_string(parts.degrees);
  text += degree_symbol;
  if (parts.minutes < 10) text += '0';
  text += std::to_string(parts.minutes);
  text += minute_symbol;
  if (parts.seconds < 10) text += '0';
  text += seconds;
  text += second_symbol;
  return text;
}

YString FormatAngleText(double seconds_of_arc, bool show_sign, int decimals) {
  return FormatDmsText(seconds_of_arc, GetDegreeSign(), "'", "\"", GetDecimalSeparator(), show_sign, decimals);
}

bool ParseAngleText(std::string_view text, double& degrees, size_t* end) { return ParseDmsText(text, degrees, end); }

bool IsAngleText(std::string_view text) {
  double ignored = 0;
  return ParseAngleText(text, ignored);
}

double BearingToQuadrant(double bearing, char* north_south, char* east_west) {
  if (bearing < 0) bearing += 360;
  char ns = 0;
  char ew = 0;
  double quadrant = bearing;
  if (bearing >= 0 && bearing <= 90) {
    ns = 'N', ew = 'E';
  } else if (bearing > 90 && bearing <= 180) {
    ns = 'S', ew = 'E', quadrant = 180 - bearing;
  } else if (bearing > 180 && bearing <= 270) {
    ns = 'S', ew = 'W', quadrant = bearing - 180;
  } else if (bearing > 270 && bearing <= 360) {
    ns = 'N', ew = 'W', quadrant = 360 - bearing;
  }
  if (ns != 0 && north_south != nullptr) *north_south = ns;
  if (ns != 0 && east_west != nullptr) *east_west = ew;
  return quadrant;
}
