#include "processing/results/orbits/orbit_fills.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t kWeekSeconds = 604800;

void Put(TSatPositionStore& store, uint8_t code, uint32_t slot, const triad& metres, const SlotObserver& observer) {
  const auto rounded = RoundedPoint(metres);
  if (!rounded) return;
  if (observer) observer(code, slot, metres);
  store.Insert(code, slot, *rounded);
}

// Slots from `first` rounded down to `last` rounded up; `at` gets the
// slot and its seconds of the GPS week of the first slot.
template <class At>
void ForEachSlot(uint64_t first, uint64_t last, At at) {
  const uint64_t from = first & ~uint64_t{kSlotSeconds - 1};
  const uint64_t to = SlotCeil(last);
  const uint64_t week = from / kWeekSeconds * kWeekSeconds;
  for (uint64_t slot = from; slot <= to && slot <= UINT32_MAX; slot += kSlotSeconds)
    at(static_cast<uint32_t>(slot), static_cast<double>(slot - week));
}

// The empty slots of one satellite from `first` rounded down to `last`
// rounded up: its stored slots are consecutive keys of the store, so one
// walk beside the slots finds them (a lookup per slot made the lookups of
// the later records of a day's navigation file, which find every slot
// taken, most of the fill's time).
template <class At>
void ForEachEmptySlot(const TSatPositionStore& store, uint8_t code, uint64_t first, uint64_t last, At at) {
  const auto& slots = store.Slots();
  const uint64_t from = first & ~uint64_t{kSlotSeconds - 1};
  auto stored = slots.lower_bound({code, static_cast<uint32_t>(std::min<uint64_t>(from, UINT32_MAX))});
  ForEachSlot(first, last, [&](uint32_t slot, double time_of_week) {
    const TSatSlotKey key{code, slot};
    while (stored != slots.end() && stored->first < key) ++stored;
    if (stored == slots.end() || stored->first != key) at(slot, time_of_week);
  });
}

}  // namespace

void FillGpsSlots(TSatPositionStore& store, const TGpsEphemeris& ephemeris, uint32_t first, uint32_t last,
                  const SlotObserver& observer) {
  const uint8_t code = ephemeris.Code() & 0x3F;
  ForEachEmptySlot(store, code, first, last, [&](uint32_t slot, double time_of_week) {
    Put(store, code, slot, ephemeris.PositionAt(time_of_week), observer);
  });
}

void FillGlonassSlots(TSatPositionStore& store, const TGlonassEphemeris& ephemeris, const SlotObserver& observer) {
  const uint8_t code = 0x80 | (ephemeris.Code() & 0x3F);
  ForEachEmptySlot(store, code, ephemeris.ValidityStart(), ephemeris.ValidityEnd(),
                   [&](uint32_t slot, double time_of_week) {
                     Put(store, code, slot, ephemeris.PositionAt(time_of_week), observer);
                   });
}

void AddPreciseSample(std::map<TSatSlotKey, TIntPoint3>& table, const uint8_t* record) {
  uint32_t ms = 0, day = 0;
  double km[3];
  std::memcpy(&ms, record + 1, 4);
  std::memcpy(&day, record + 5, 4);
  for (int axis = 0; axis < 3; ++axis) std::memcpy(&km[axis], record + 31 + 8 * axis, 8);
  const TSatSlotKey key{record[0], day * 86400u + ms / 1000u};
  if (table.contains(key)) return;
  if (const auto point = RoundedPoint(triad(km[0] * 1000, km[1] * 1000, km[2] * 1000))) table[key] = *point;
}

void FillPreciseSlots(TSatPositionStore& store, const std::map<TSatSlotKey, TIntPoint3>& table, uint32_t first,
                      uint32_t last, const SlotObserver& observer) {
  const uint64_t from = first & ~uint64_t{kSlotSeconds - 1};
  const uint64_t to = SlotCeil(last);
  auto next = table.begin();
  while (next != table.end()) {
    const uint8_t code = next->first.code;
    // The window: four samples of this satellite only.
    uint32_t times[4];
    triad positions[4];
    int loaded = 0;
    for (; loaded < 4 && next != table.end() && next->first.code == code; ++loaded, ++next) {
      times[loaded] = next->first.time;
      positions[loaded] = next->second.ToTriad();
    }
    if (loaded == 4) {
      TCubicFit fit;
      bool stale = true;
      for (uint64_t slot = from; slot <= to && slot <= UINT32_MAX; slot += kSlotSeconds) {
        if (slot < static_cast<uint32_t>(times[0] - (times[1] - times[0]))) continue;
        while (times[2] < slot && next != table.end() && next->first.code == code) {
          for (int k = 0; k < 3; ++k) {
            times[k] = times[k + 1];
            positions[k] = positions[k + 1];
          }
          times[3] = next->first.time;
          positions[3] = next->second.ToTriad();
          ++next;
          stale = true;
        }
        if (slot > uint64_t{times[3]} + (times[3] - times[2])) break;
        if (stale) {
          fit.Fit(positions, times);
          stale = false;
        }
        const auto s = static_cast<uint32_t>(slot);
        if (store.Find(code, s) == nullptr)
          Put(store, code, s, fit.Value(static_cast<double>(slot) - static_cast<double>(times[0])), observer);
      }
    }
    // On to the next satellite: this one's remaining samples are passed over.
    while (next != table.end() && next->first.code == code) ++next;
  }
}
