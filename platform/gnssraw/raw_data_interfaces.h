// The interfaces through which a GPS occupation serves its raw data and its
// antenna offsets. The host's occupation implements them over this
// library's store; the processing engine and later raw-data readers only
// see these declarations.
#pragma once

#include <cstdint>

#include "platform/com/com.h"

// The occupation's epochs: its source's epochs inside its time window,
// index 0 being the first of them. An occupation without raw data does not
// answer this interface. A source serves the raw data and the window as
// they stood when it was asked for and does not call the occupation again,
// so a worker may read it while the user edits the occupation.
struct IRawEpochSource : IUnknown {
  virtual HRESULT GetEpochCount(uint32_t* count) = 0;
  // Operations the raw-data readers of other receivers offer; these files
  // carry nothing for them.
  virtual HRESULT Reserved2() = 0;
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT Reserved4() = 0;
  // Reads `count` epochs from `first` into consecutive 2216-byte records
  // (raw_epoch_record.h). `capacity` satellites at most per record (24 at
  // most: E_INVALIDARG above); `reserved` must be 0; `content` the
  // record::kContent* bits. E_BOUNDS past the last epoch.
  virtual HRESULT ReadEpochs(uint32_t first, uint32_t count, uint32_t capacity, uint32_t reserved, uint32_t content,
                             uint8_t* records) = 0;
  // The satellites seen over the occupation's epochs: selector 0 GPS (bit
  // PRN - 1), 128 GLONASS (bit slot - 1); E_INVALIDARG for another one.
  virtual HRESULT SatelliteMask(uint8_t selector, uint64_t* mask) = 0;
};
KV_DEFINE_IID(IRawEpochSource, "3d6c2a51-7b0e-4f6a-9c1d-52e8a07b1101");

// Offset kinds, metres north, east, up.
inline constexpr int32_t kAntennaOffsetMarkToL1 = 0;       // mark to the L1 phase centre
inline constexpr int32_t kAntennaOffsetReferenceToL1 = 4;  // antenna reference point to the L1 phase centre
inline constexpr int32_t kAntennaOffsetMarkToReference = 8;  // mark to the antenna reference point

struct IAntennaOffsets : IUnknown {
  // E_INVALIDARG for a kind other than 0, 4 or 8.
  virtual HRESULT GetOffset(double* north, double* east, double* up, int32_t* kind) = 0;
};
KV_DEFINE_IID(IAntennaOffsets, "3d6c2a51-7b0e-4f6a-9c1d-52e8a07b1102");
