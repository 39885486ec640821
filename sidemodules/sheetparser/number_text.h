// Numbers as the NGS files write them: plain decimals and angles in
// degrees, minutes and seconds. Every reader stays inside the text it is
// given and says whether it found a well-formed number.
#pragma once

#include <cstddef>
#include <string_view>

namespace sheetparser {

inline constexpr double kMetresPerArcSecond = 30.922080775909325;
inline constexpr double kRadiansPerDegree = 0.017453292519943295;

struct NumberText {
  double value = 0.0;
  int decimals = 0;    // digits after the decimal point of the last part read
  size_t end = 0;      // offset just past the number within the text
  bool valid = false;  // every part held digits and read completely
};

// Blanks, then the longest run of "+-.0123456789" read as a decimal number.
NumberText ReadPlainNumber(std::string_view text);

// Blanks, then degrees, minutes and seconds separated by blanks; the value
// is in radians and carries the sign of the degrees (also for "-0").
// decimals are those of the seconds.
NumberText ReadDmsAngle(std::string_view text);

// A value written with d decimals is good to half a unit of its last digit:
// 5 x 0.1^d, and 5 when there is no decimal.
double PrecisionOfDecimals(int decimals);

}  // namespace sheetparser
