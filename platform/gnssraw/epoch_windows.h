// Occupations see their source's epochs through time windows: the epochs t
// with start <= t < end, index 0 being the first of them.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/gnssraw/rinex_store.h"

namespace kv::gnssraw {

struct TimeWindow {
  GpsTime start;
  GpsTime end;
};

struct EpochRange {
  std::size_t first = 0;  // index into the store's epochs
  std::size_t count = 0;
};

EpochRange EpochsIn(const RinexStore& store, const TimeWindow& window);
inline uint32_t CountEpochs(const RinexStore& store, const TimeWindow& window) {
  return static_cast<uint32_t>(EpochsIn(store, window).count);
}

enum class ReadResult {
  Ok,
  CapacityAboveLimit,  // more than 24 satellites asked for
  OutOfRange,          // an index past the window's epochs
  NoRecord,
};

// Fills `count` consecutive 2216-byte records (platform/gnssraw/raw_epoch_record.h)
// with the window's epochs from `first` on. The header fields are always
// filled; `contentMask` adds satellite entries (0x2) and signal entries
// (0x4). Whatever the caller put into the record before is ignored.
ReadResult ReadEpochs(const RinexStore& store, const TimeWindow& window, uint32_t first, uint32_t count,
                      uint32_t satelliteCapacity, uint32_t contentMask, uint8_t* records);

// Satellites seen in the window: selector 0 GPS (bit PRN - 1), 128 GLONASS
// (bit slot - 1). None for any other selector.
std::optional<uint64_t> SatelliteMask(const RinexStore& store, const TimeWindow& window, uint8_t selector);

}  // namespace kv::gnssraw
