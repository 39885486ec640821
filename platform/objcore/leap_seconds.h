// GPS time runs ahead of UTC by the leap seconds inserted into UTC since
// the GPS epoch (1980-01-06, when both agreed).
#pragma once

#include <cstdint>

#include "platform/objcore/gps_time.h"

// GPS − UTC in whole seconds on a UTC calendar date (month 1..12). Leap
// seconds take effect at 0:00 UTC of the day after the one they end;
// dates before the first one (1981-07-01) give 0. The table ends with the
// step of 2017-01-01 (18 s); a later step needs a new entry here.
int GpsMinusUtcOnDate(int year, int month, int day);

// GPS − UTC at a moment given in GPS time: a step comes into force at the
// GPS time that reads its UTC midnight plus the new difference.
int GpsMinusUtcAt(TGPSTime time);
