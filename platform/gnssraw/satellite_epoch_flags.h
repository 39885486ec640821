// The occupation's satellite-epoch flags (its property 101): one 8-bit
// element per satellite code and epoch, non-zero when the user disabled
// that satellite in that epoch. GLONASS codes (0x80 to 0xBF) are moved to
// 0xC0 to 0xFF, so that they never share elements with SBAS codes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv::gnssraw {

constexpr std::size_t SatelliteEpochIndex(std::size_t epoch, uint8_t code, std::size_t epochCount) {
  const uint8_t moved = (code & 0xC0) == 0x80 ? static_cast<uint8_t>(code + 64) : code;
  return epoch + epochCount * moved;
}

}  // namespace kv::gnssraw
