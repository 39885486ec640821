// When a GPS occupation was observed, as the job keeps it, and as kvhost's
// warnings show it: two occupations pair into a vector, or stand for one
// another, by their spans.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/framework/property_object.h"

namespace kvhost {

// The start (6) and end (7) of what was observed; the span its epochs
// cover (9, 10) for a RINEX file's occupation.
inline constexpr int32_t kOccupationStart = 6;
inline constexpr int32_t kOccupationEnd = 7;
inline constexpr int32_t kOccupationSpanStart = 9;
inline constexpr int32_t kOccupationSpanEnd = 10;
// The point it stands on.
inline constexpr int32_t kOccupationStation = 2;

// A GPS time property as nanoseconds since the GPS epoch; none when the
// occupation has no such time.
std::optional<int64_t> OccupationTime(IPropertyObject* occupation, int32_t id);

// "2005-04-02 00:00:00", to the nearest second (a receiver's clock may put
// its epochs a few milliseconds before the second).
std::string GpsTimeText(int64_t nanoseconds);

}  // namespace kvhost
