// Earth-fixed satellite positions on a grid of 128 s, filled from the
// ephemerides of a GPS occupation's raw data (precise positions first,
// then broadcast GPS and GLONASS orbits into the slots still empty) and
// interpolated between slots for the DOP computation.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/framework/property_object.h"
#include "platform/geo/adj_math.h"
#include "platform/gnssraw/ephemeris_interfaces.h"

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

// What the store fills from for one occupation: its span of data, its
// GLONASS time offset and its ephemeris records in the order its
// enumerator gives them. Taken from the occupation on the caller's thread,
// so that a worker fills from it while the user may edit the occupation.
struct TOrbitSource {
  uint32_t start = 0, end = 0;  // GPS seconds of 6 and 7
  int32_t gps_minus_utc = 0;    // 77
  struct TRecord {
    uint8_t kind = 0;  // GPS, GLONASS or precise
    std::array<uint8_t, kEphemerisBufferBytes - 1> bytes{};
  };
  std::vector<TRecord> records;
};
// An occupation without the ephemeris interface gives no records.
TOrbitSource TakeOrbitSource(IPropertyObject* occupation);

// A broadcast orbit serves the whole span of its occupation, slot by slot:
// a span longer than this (a receiver's days of data), one that starts
// after its end or at 0 (a time that was never set) is no span of data,
// and filling it would take millions of slots per record.
inline constexpr uint32_t kLongestOrbitSpan = 4 * 86400;
bool OrbitSpanMakesSense(uint32_t start, uint32_t end);

class TSatPositionStore {
 public:
  void Clear() { slots_.clear(); }
  // Adds what the source's ephemerides give over its span [6, 7); nothing,
  // and false, when the span makes no sense.
  bool Fill(const TOrbitSource& source);
  // The same from the occupation itself, read on the calling thread.
  bool FillFromOccupation(IPropertyObject* occupation) { return Fill(TakeOrbitSource(occupation)); }
  // The satellite's position at GPS time t: on the chord from the slot of
  // t's whole second to the next slot (the slot itself on a slot time).
  // None when a slot it needs is missing.
  std::optional<triad> PositionAt(double t, uint8_t code) const;

  const TIntPoint3* Find(uint8_t code, uint32_t slot) const;
  // Only when the slot is still empty.
  bool Insert(uint8_t code, uint32_t slot, const TIntPoint3& position);
  const std::map<TSatSlotKey, TIntPoint3>& Slots() const { return slots_; }

 private:
  std::map<TSatSlotKey, TIntPoint3> slots_;
};
