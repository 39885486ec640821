/*
 * Joins the seconds and nanoseconds of an occupation's stored time into one count that can be
 * compared and subtracted, and writes such a count as text.
 */
#include "tools/kvhost/occupation_spans.h"

#include <cstring>

#include "platform/objcore/gps_time.h"
#include "tools/kvhost/object_values.h"

namespace kvhost {

namespace {
constexpr int64_t kNanosecondsInASecond = 1000000000;
}  // namespace

std::optional<int64_t> OccupationTime(IPropertyObject* occupation, int32_t id) {
  const std::optional<TStoredBinValue> value = Stored(occupation, id);
  if (!value || value->GetType() != kBinRecord || value->GetByteSize() != 8) return std::nullopt;
  uint32_t words[2] = {0, 0};
  std::memcpy(words, value->GetData(), sizeof words);
  // Widened before multiplying, as 32 bits would overflow after four seconds.
  return int64_t{words[0]} * kNanosecondsInASecond + words[1];
}

std::string GpsTimeText(int64_t nanoseconds) {
  // Half a second is added first: 1999999999 gives second 2, not 1.
  return TGPSTime(static_cast<uint32_t>((nanoseconds + kNanosecondsInASecond / 2) / kNanosecondsInASecond)).AsString();
}

}  // namespace kvhost
