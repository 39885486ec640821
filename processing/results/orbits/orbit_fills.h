// Filling the position store from single ephemerides over a span of GPS
// seconds; the store's own fill reads these from the occupation. A slot
// already filled is neither computed nor replaced.
#pragma once

#include <functional>
#include <map>

#include "processing/results/orbits/broadcast_orbits.h"
#include "processing/results/orbits/sat_position_store.h"

// Sees every position a fill computes before it is rounded (for the
// tools that judge the orbits); may be empty.
using SlotObserver = std::function<void(uint8_t code, uint32_t slot, const triad& metres)>;

// Every slot of [first, last] rounded out to the grid, from one GPS orbit
// whatever its toe.
void FillGpsSlots(TSatPositionStore& store, const TGpsEphemeris& ephemeris, uint32_t first, uint32_t last,
                  const SlotObserver& observer = {});
// The slots of the GLONASS record's validity window.
void FillGlonassSlots(TSatPositionStore& store, const TGlonassEphemeris& ephemeris,
                      const SlotObserver& observer = {});
// Adds a precise record (code, ms of the day and day number, x, y, z in
// km) to the table of samples, keyed by its time in whole seconds (not on
// the grid); a second record of the same key adds nothing.
void AddPreciseSample(std::map<TSatSlotKey, TIntPoint3>& table, const uint8_t* record);

// Precise positions (whole metres, by code and GPS second) interpolated by
// a cubic through four samples of one satellite around each slot of
// [first, last] rounded out to the grid. A satellite with fewer than four
// samples gets none.
void FillPreciseSlots(TSatPositionStore& store, const std::map<TSatSlotKey, TIntPoint3>& table, uint32_t first,
                      uint32_t last, const SlotObserver& observer = {});
