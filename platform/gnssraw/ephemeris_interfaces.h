// The ephemerides a GPS occupation's raw data carries, as the raw-data
// library of the receivers' software hands them out: an enumerator of
// keys, and each key's record read into the caller's buffer. An occupation
// without raw data does not answer this interface.
#pragma once

#include <cstdint>

#include "platform/com/com.h"

#pragma pack(push, 1)
// Byte 9 (the high byte of `kindWord`) is the kind; the rest is this
// library's own (the record's place in the occupation's list).
struct _EphemKey {
  uint32_t index = 0;
  uint32_t reserved = 0;
  uint16_t kindWord = 0;
};
#pragma pack(pop)
static_assert(sizeof(_EphemKey) == 10);

inline constexpr uint8_t kEphemerisGpsBroadcast = 0;
inline constexpr uint8_t kEphemerisGlonassBroadcast = 1;
inline constexpr uint8_t kEphemerisPrecise = 3;

inline constexpr uint8_t EphemerisKindOf(const _EphemKey& key) { return static_cast<uint8_t>(key.kindWord >> 8); }

struct IEnumEphemeris : IUnknown {
  virtual HRESULT Next(ULONG count, _EphemKey* keys, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumEphemeris** out) = 0;
};
KV_DEFINE_IID(IEnumEphemeris, "3d6c2a51-7b0e-4f6a-9c1d-52e8a07b1103");

// Record sizes: the record starts at byte 1 of the caller's buffer.
inline constexpr uint32_t kGpsEphemerisBytes = 124;
inline constexpr uint32_t kGlonassEphemerisBytes = 77;
inline constexpr uint32_t kPreciseEphemerisBytes = 80;
inline constexpr uint32_t kEphemerisBufferBytes = 1 + kGpsEphemerisBytes;

struct IEphemerisSource : IUnknown {
  // The first three arguments are reserved (0, else E_INVALIDARG); `kind`
  // -1 enumerates every record, a kind only the records of that kind.
  virtual HRESULT CreateEnumerator(int32_t reserved1, int32_t reserved2, int32_t reserved3, int32_t kind,
                                   IEnumEphemeris** out) = 0;
  // Writes the key's record from buffer[1] on (at least
  // kEphemerisBufferBytes bytes); E_INVALIDARG for a key this source did
  // not hand out, `reserved` other than 0 included.
  virtual HRESULT ReadEphemeris(_EphemKey key, int32_t reserved, uint8_t* buffer) = 0;
};
KV_DEFINE_IID(IEphemerisSource, "3d6c2a51-7b0e-4f6a-9c1d-52e8a07b1104");
