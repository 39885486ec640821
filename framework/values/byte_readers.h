// Reading stored values out of byte buffers that carry no alignment
// promise (a property's raw data, an options-store blob).
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/com/com.h"
#include "platform/objcore/gps_time.h"

// A copy of the T at `bytes`, read byte by byte (memcpy never assumes alignment).
template <class T>
T ReadUnaligned(const void* bytes) {
  static_assert(std::is_trivially_copyable_v<T>);
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

inline double ReadDoubleBytes(const void* bytes) { return ReadUnaligned<double>(bytes); }
inline float ReadFloatBytes(const void* bytes) { return ReadUnaligned<float>(bytes); }
inline uint32_t ReadUInt32Bytes(const void* bytes) { return ReadUnaligned<uint32_t>(bytes); }
inline uint16_t ReadUInt16Bytes(const void* bytes) { return ReadUnaligned<uint16_t>(bytes); }
inline uint8_t ReadUInt8Bytes(const void* bytes) { return ReadUnaligned<uint8_t>(bytes); }
inline GUID ReadGuidBytes(const void* bytes) { return ReadUnaligned<GUID>(bytes); }
inline TGPSTime ReadGPSTimeBytes(const void* bytes) { return ReadUnaligned<TGPSTime>(bytes); }
inline TGPSTimeNS ReadGPSTimeNSBytes(const void* bytes) { return ReadUnaligned<TGPSTimeNS>(bytes); }
