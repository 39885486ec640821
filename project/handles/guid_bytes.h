// A GUID as it lies in a file: 32-bit Data1, 16-bit Data2 and Data3, all
// little-endian, then the 8 bytes of Data4. Source ids are ordered by these
// bytes, so the order of a saved file does not depend on the machine.
#pragma once

#include <array>
#include <cstdint>

#include "platform/com/com.h"

using GuidBytes = std::array<uint8_t, 16>;

inline GuidBytes ToStoredBytes(const GUID& g) {
  GuidBytes b{};
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(g.Data1 >> (8 * i));
  for (int i = 0; i < 2; ++i) b[4 + i] = static_cast<uint8_t>(g.Data2 >> (8 * i));
  for (int i = 0; i < 2; ++i) b[6 + i] = static_cast<uint8_t>(g.Data3 >> (8 * i));
  for (int i = 0; i < 8; ++i) b[8 + i] = g.Data4[i];
  return b;
}

inline GUID FromStoredBytes(const GuidBytes& b) {
  GUID g;
  g.Data1 = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
            static_cast<uint32_t>(b[3]) << 24;
  g.Data2 = static_cast<uint16_t>(b[4] | b[5] << 8);
  g.Data3 = static_cast<uint16_t>(b[6] | b[7] << 8);
  for (int i = 0; i < 8; ++i) g.Data4[i] = b[8 + i];
  return g;
}

// Byte-wise order of the stored form, unsigned bytes.
struct StoredGuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return ToStoredBytes(a) < ToStoredBytes(b); }
};
