// The file's total-station and GPS flags in the forms the objects hold
// them: observation kind codes, exclusion and repetition bits, occupation
// kinds and solution codes.
#pragma once

#include <cstdint>

// Total station: the sighting (0x03), resection (0x18) and method (0xE0)
// fields of the kind code from the "Type" flags.
uint8_t TSTypeToObject(uint32_t flags);
// "ha" 0x01, "za" 0x02, "sd" 0x08.
uint8_t TSExcludeToObject(uint32_t flags);
// The repetition kind in the bits 0x13: bit 0 of the value sets 0x01, bit 1
// sets 0x02 and any kind but "single" adds 0x10.
uint8_t TSRepeatToObject(int32_t value);
bool IsTelephoto(int32_t value);

// 0 base, 2 auto-topo, 1 anything else.
uint8_t GPSTypeToOccupationKind(uint32_t flags);
// The ambiguity state, the signals, the code flag and "laseraided".
uint16_t SolutionTypeToObject(uint32_t flags);
