// Angles as degrees, minutes and seconds of arc in text, and bearings as
// quadrant angles.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/framework/propclass/dms_text.h"
#include "platform/framework/ystring.h"


// Degrees, symbol, two-digit minutes, symbol, two-digit seconds with
// `decimals` places and `separator`, symbol; a "-" only with `show_sign`
// and when the rounded angle is not zero.
YString FormatDmsText(double seconds_of_arc, std::string_view degree_symbol, std::string_view minute_symbol,
                      std::string_view second_symbol, std::string_view separator, bool show_sign, int decimals);
// FormatDmsText with the degree sign, "'", '"' and the user's decimal
// separator.
YString FormatAngleText(double seconds_of_arc, bool show_sign, int decimals);

// ParseDmsText (platform/framework/propclass/dms_text.h).
bool ParseAngleText(std::string_view text, double& degrees, size_t* end = nullptr);
bool IsAngleText(std::string_view text);

// The angle from north or south towards east or west, and those letters
// when asked for; a bearing outside -360..360 comes back unchanged with no
// letters.
double BearingToQuadrant(double bearing, char* north_south = nullptr, char* east_west = nullptr);
