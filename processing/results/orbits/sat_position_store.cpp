/*
 * Keeps satellite positions in a map sorted by satellite code and slot time, fills it from a
 * copied set of ephemeris records and reads it back by linear interpolation. TakeOrbitSource
 * copies the span, the time offset and the records out of the occupation first, so Fill itself
 * never touches that object. Because a filled slot is kept, the order in which Fill works through
 * the records decides which orbit a slot gets.
 */
#include "processing/results/orbits/sat_position_store.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "framework/propobj/property_access.h"
#include "processing/results/orbits/ephemeris_iterator.h"
#include "processing/results/orbits/orbit_fills.h"

namespace {

constexpr int32_t kPropStart = 6, kPropEnd = 7, kPropGpsMinusUtc = 77;

std::optional<int32_t> RoundedMetre(double metres) {
  // The range is tested after truncation and before the cast, since casting a double that does not
  // fit is undefined: 2147483647.4 becomes 2147483647 and passes, 2147483647.6 becomes 2147483648
  // and is refused.
  const double shifted = std::trunc(metres + 0.5);
  if (!std::isfinite(shifted) || shifted < std::numeric_limits<int32_t>::min() ||
      shifted > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(shifted);
}

}  // namespace

std::optional<TIntPoint3> RoundedPoint(const triad& metres) {
  const auto x = RoundedMetre(metres[0]), y = RoundedMetre(metres[1]), z = RoundedMetre(metres[2]);
  if (!x || !y || !z) return std::nullopt;
  return TIntPoint3{*x, *y, *z};
}

// The pointer stays valid through later inserts, as map nodes do not move, but not past Clear.
const TIntPoint3* TSatPositionStore::Find(uint8_t code, uint32_t slot) const {
  const auto it = slots_.find({code, slot});
  return it == slots_.end() ? nullptr : &it->second;
}

bool TSatPositionStore::Insert(uint8_t code, uint32_t slot, const TIntPoint3& position) {
  return slots_.emplace(TSatSlotKey{code, slot}, position).second;
}

TOrbitSource TakeOrbitSource(IPropertyObject* occupation) {
  TOrbitSource source;
  if (occupation == nullptr) return source;
  source.start = IPropertyObject_GetTime(occupation, kPropStart).Seconds();
  source.end = IPropertyObject_GetTime(occupation, kPropEnd).Seconds();
  source.gps_minus_utc = static_cast<int32_t>(GetPropertyULong(occupation, kPropGpsMinusUtc));
  ForEachEphemerisRecord(occupation, [&](uint8_t kind, const uint8_t* record) {
    if (kind != kEphemerisPrecise && kind != kEphemerisGpsBroadcast && kind != kEphemerisGlonassBroadcast) return;
    TOrbitSource::TRecord& kept = source.records.emplace_back();
    kept.kind = kind;
    std::memcpy(kept.bytes.data(), record, kept.bytes.size());
  });
  return source;
}

bool OrbitSpanMakesSense(uint32_t start, uint32_t end) {
  // The order of start and end is tested before the unsigned subtraction, which would otherwise
  // wrap.
  return start != 0 && start <= end && end - start <= kLongestOrbitSpan;
}

bool TSatPositionStore::Fill(const TOrbitSource& source) {
  if (!OrbitSpanMakesSense(source.start, source.end)) return false;
  // Precise positions first; broadcast orbits fill only what they left.
  std::map<TSatSlotKey, TIntPoint3> precise;
  for (const TOrbitSource::TRecord& record : source.records)
    if (record.kind == kEphemerisPrecise) AddPreciseSample(precise, record.bytes.data());
  if (!precise.empty()) FillPreciseSlots(*this, precise, source.start, source.end);
  // A GPS record is offered the whole span, so the first one enumerated for a satellite leaves
  // later ones only the slots it could not fill; a GLONASS record covers its own validity window,
  // whatever the span.
  for (const TOrbitSource::TRecord& record : source.records) {
    if (record.kind == kEphemerisGpsBroadcast)
      FillGpsSlots(*this, TGpsEphemeris(record.bytes.data()), source.start, source.end);
    if (record.kind == kEphemerisGlonassBroadcast)
      FillGlonassSlots(*this, TGlonassEphemeris(record.bytes.data(), source.gps_minus_utc));
  }
  return true;
}

std::optional<triad> TSatPositionStore::PositionAt(double t, uint8_t code) const {
  // The one slot rule of the lookup and the chord: the epoch's whole second.
  if (!(t >= 0.0) || !(t < 4294967296.0)) return std::nullopt;
  const uint32_t slot = SlotFloor(static_cast<uint32_t>(t));
  const TIntPoint3* at = Find(code, slot);
  if (at == nullptr) return std::nullopt;
  const double delta = t - static_cast<double>(slot);
  if (delta == 0.0) return at->ToTriad();
  // The top slot, 4294967168, has no successor: adding 128 would wrap to 0.
  if (slot > UINT32_MAX - kSlotSeconds) return std::nullopt;
  const TIntPoint3* next = Find(code, slot + kSlotSeconds);
  if (next == nullptr) return std::nullopt;
  const double f = delta / kSlotSeconds;
  return at->ToTriad() * (1.0 - f) + next->ToTriad() * f;
}
