/*
 * Adds two GPS times in 64-bit arithmetic, so neither the nanosecond nor the second sum can wrap
 * before the seconds are clamped to 32 bits.
 */
#include "kml/map/map_kml_text.h"

#include <algorithm>

namespace kml_map {
namespace {
constexpr uint64_t kNanosPerSecond = 1'000'000'000;

}  // namespace

TGPSTimeNS EndOfSpan(const TGPSTimeNS& start, const TGPSTimeNS& span) {
  const uint64_t nanos = uint64_t{start.Nanoseconds()} + span.Nanoseconds();
  // Full seconds in the nanosecond sum carry over: 0.6 s + 0.7 s gives 1,300,000,000 ns, so 1 s
  // moves up and 300,000,000 ns stay.
  const uint64_t seconds = uint64_t{start.Seconds()} + span.Seconds() + nanos / kNanosPerSecond;
  return TGPSTimeNS(static_cast<uint32_t>(std::min<uint64_t>(seconds, UINT32_MAX)),
                    static_cast<uint32_t>(nanos % kNanosPerSecond));
}

}  // namespace kml_map
