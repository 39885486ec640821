// What job preparation asks of an occupation's raw data: how many epochs it
// has and whether its first epoch starts with carrier phase. The raw-data
// library answers through an interface of the host's GPS occupation; the
// reader below is the one place that reaches it, and tests put their own in
// its place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/framework/property_object.h"

// The raw epoch record an epoch is read into (header, 24 satellite entries,
// three signal entries each).
inline constexpr size_t kRawEpochRecordSize = 2216;
inline constexpr size_t kRawEpochSatelliteCapacity = 24;
using TRawEpochRecord = std::array<uint8_t, kRawEpochRecordSize>;

// Fills the epoch count and the occupation's first epoch record (satellite
// capacity 24, header, satellites and signals); false when the occupation
// serves no raw data. The record is zeroed before the call.
using RawEpochReader = bool (*)(IPropertyObject* occupation, uint32_t* epoch_count, TRawEpochRecord* first_epoch);

// Puts a reader in place and answers the one before (null puts the default
// back, which reads the occupation's IRawEpochSource).
RawEpochReader SetRawEpochReader(RawEpochReader reader);

struct TRawEpochFacts {
  int32_t epoch_count = 0;
  uint8_t first_epoch_flag = 0;
};

// The occupation's epoch count and first-epoch flag: scanning the signal
// entries of the first epoch from the first, the flag is set by an entry
// with carrier phase (0x200); the scan goes on while an entry says another
// signal follows (0x80), over at most 24 entries.
TRawEpochFacts ProbeRawEpochs(IPropertyObject* occupation);

// The scan alone, over a record already read.
uint8_t FirstEpochCarriesPhase(const TRawEpochRecord& record);
