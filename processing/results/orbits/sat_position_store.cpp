#include "processing/results/orbits/sat_position_store.h"

#include <cmath>
#include <limits>

#include "framework/propobj/property_access.h"
#include "processing/results/orbits/ephemeris_iterator.h"
#include "processing/results/orbits/orbit_fills.h"

namespace {

constexpr int32_t kPropStart = 6, kPropEnd = 7, kPropGpsMinusUtc = 77;

std::optional<int32_t> RoundedMetre(double metres) {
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

const TIntPoint3* TSatPositionStore::Find(uint8_t code, uint32_t slot) const {
  const auto it = slots_.find({code, slot});
  return it == slots_.end() ? nullptr : &it->second;
}

bool TSatPositionStore::Insert(uint8_t code, uint32_t slot, const TIntPoint3& position) {
  return slots_.emplace(TSatSlotKey{code, slot}, position).second;
}

void TSatPositionStore::FillFromOccupation(IPropertyObject* occupation) {
  if (occupation == nullptr) return;
  const uint32_t start = IPropertyObject_GetTime(occupation, kPropStart).Seconds();
  const uint32_t end = IPropertyObject_GetTime(occupation, kPropEnd).Seconds();
  const auto gps_minus_utc = static_cast<int32_t>(GetPropertyULong(occupation, kPropGpsMinusUtc));

  std::map<TSatSlotKey, TIntPoint3> precise;
  ForEachEphemerisRecord(occupation, [&](uint8_t kind, const uint8_t* record) {
    if (kind == kEphemerisPrecise) AddPreciseSample(precise, record);
  });
  if (!precise.empty()) FillPreciseSlots(*this, precise, start, end);

  ForEachEphemerisRecord(occupation, [&](uint8_t kind, const uint8_t* record) {
    if (kind == kEphemerisGpsBroadcast) FillGpsSlots(*this, TGpsEphemeris(record), start, end);
    if (kind == kEphemerisGlonassBroadcast) FillGlonassSlots(*this, TGlonassEphemeris(record, gps_minus_utc));
  });
}

bool TSatPositionStore::PositionAt(triad& p, double t, uint8_t code) const {
  const auto whole = static_cast<int64_t>(std::trunc(t + 0.5));
  const int64_t slot = whole & ~int64_t{kSlotSeconds - 1};
  const double delta = t - static_cast<double>(slot);
  if (delta == 0.0) return true;
  const int64_t following = (whole + kSlotSeconds) & ~int64_t{kSlotSeconds - 1};
  if (following < 0 || following > UINT32_MAX) return false;
  const TIntPoint3* next = Find(code, static_cast<uint32_t>(following));
  if (next == nullptr) return false;
  const double f = delta / kSlotSeconds;
  p = p * (1.0 - f) + next->ToTriad() * f;
  return true;
}
