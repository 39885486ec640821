// Earth-fixed satellite positions on a grid of 128 s, filled from the
// ephemerides of a GPS occupation's raw data (precise positions first,
// then broadcast GPS and GLONASS orbits into the slots still empty) and
// interpolated between slots for the DOP computation.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "platform/framework/property_object.h"
#include "platform/geo/adj_math.h"

inline constexpr uint32_t kSlotSeconds = 128;
inline constexpr uint32_t SlotFloor(uint32_t t) { return t & ~(kSlotSeconds - 1); }
inline constexpr uint64_t SlotCeil(uint64_t t) { return (t + kSlotSeconds - 1) & ~uint64_t{kSlotSeconds - 1}; }

struct TSatSlotKey {
  uint8_t code = 0;
  uint32_t time = 0;  // GPS seconds, a multiple of 128 in the store
  friend constexpr auto operator<=>(const TSatSlotKey&, const TSatSlotKey&) = default;
};

// Whole metres.
struct TIntPoint3 {
  int32_t x = 0, y = 0, z = 0;
  triad ToTriad() const { return {static_cast<double>(x), static_cast<double>(y), static_cast<double>(z)}; }
  friend constexpr bool operator==(const TIntPoint3&, const TIntPoint3&) = default;
};

// Metres rounded by adding 0.5 and truncating toward zero (-3.7 -> -3,
// 3.7 -> 4); none for a coordinate that is not finite or does not fit 32
// bits, so a wild orbit is left out instead of stored wrapped.
std::optional<TIntPoint3> RoundedPoint(const triad& metres);

class TSatPositionStore {
 public:
  void Clear() { slots_.clear(); }
  // Adds what the occupation's ephemerides give over its span [6, 7); an
  // occupation without the ephemeris interface adds nothing.
  void FillFromOccupation(IPropertyObject* occupation);
  // `p` holds the caller's position of (code, T & ~127) for the epoch's
  // whole second T; moves it to time t between that slot and the next.
  // False when the next slot is missing.
  bool PositionAt(triad& p, double t, uint8_t code) const;

  const TIntPoint3* Find(uint8_t code, uint32_t slot) const;
  // Only when the slot is still empty.
  bool Insert(uint8_t code, uint32_t slot, const TIntPoint3& position);
  const std::map<TSatSlotKey, TIntPoint3>& Slots() const { return slots_; }

 private:
  std::map<TSatSlotKey, TIntPoint3> slots_;
};
