// The colours of the map view's lines: what a vector's or an epoch's kind
// and solution state look like.
#pragma once

#include <cstdint>

#include "platform/objcore/colour.h"

namespace kml_map {

// Values of 24-bit colours, red in the low byte.
inline constexpr uint32_t kColourLtRed = TColor::LtRed;
inline constexpr uint32_t kColourLtGreen = TColor::LtGreen;
inline constexpr uint32_t kColourLtBlue = TColor::LtBlue;
inline constexpr uint32_t kColourGray = TColor::Gray;
inline constexpr uint32_t kColourLtMagenta = TColor::LtMagenta;
inline constexpr uint32_t kColourTotalStation = 0x008000;
inline constexpr uint32_t kColourLevelRun = 0x007F00;

// A GPS solution's colour: flagged red first, then unsolved grey, then the
// kind's bit 2 choosing blue over green. An epoch of a track takes its
// colour the same way from its own state and flag.
inline uint32_t SolutionColour(bool flagged_red, uint16_t solution_state, uint8_t kind_bits) {
  if (flagged_red) return kColourLtRed;
  if (solution_state == 0) return kColourGray;
  return (kind_bits & 0x02) != 0 ? kColourLtBlue : kColourLtGreen;
}

}  // namespace kml_map
